#pragma once
// Style sheets shared by the station's forms.
#include <QString>

// Read-only detail boxes: light fill, thin frame.
QString ReadOnlyBoxStyle();
// Editable boxes on the blue settings area.
QString EditBoxStyle();
// Combo boxes with a flat frame.
QString ComboStyle();
// Buttons in the accent colour with white bold text.
QString AccentButtonStyle();
