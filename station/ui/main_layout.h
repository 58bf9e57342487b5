#pragma once
// Builds the components of the main window at their places. GUI thread only.
class TfMain;
void BuildMainLayout(TfMain& w);
