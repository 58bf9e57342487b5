#pragma once
// Builds the components of the settings window at their places. GUI thread only.
class TfSet;
void BuildSetLayout(TfSet& w);
