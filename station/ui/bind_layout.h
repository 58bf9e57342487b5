#pragma once
// Builds the components of the binding window at their places. GUI thread only.
class TfBind;
void BuildBindLayout(TfBind& w);
