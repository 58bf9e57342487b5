#pragma once
// Style sheets shared by the station's forms.
#include <QString>

// Read-only detail boxes: light fill, thin frame.
QString ReadOnlyBoxStyle();
// Editable boxes on the blue settings area.
QString EditBoxStyle();
// Combo boxes with a flat frame.
QString ComboStyle();
// The drop-down part of a combo box, flat (added to the two styles above and the login's).
QString ComboDropDownStyle();
// Buttons in the accent colour with white bold text.
QString AccentButtonStyle();
