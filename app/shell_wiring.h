#pragma once

class TMainFrm;

// Connects every page's controls, timers and core callbacks to the window's handler slots,
// each run under the error hook. Called once, after the pages and the long-lived parts exist.
void ConnectHandlers(TMainFrm& w);
