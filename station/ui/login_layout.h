#pragma once
// Builds the components of the login window at their places. GUI thread only.
class TfLogin;
void BuildLoginLayout(TfLogin& w);
