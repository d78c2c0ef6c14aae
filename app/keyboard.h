#pragma once

class TMainFrm;

// The window driven from the keyboard alone: Ctrl+PgDn / Ctrl+PgUp and Ctrl+Tab /
// Ctrl+Shift+Tab switch board pages wherever the focus is; Ctrl+Return writes to the stick;
// Alt + a letter reaches each control of the tool bar (the letters are in the tooltips, the
// captions stay as they are). Grids are left with Tab, never walked cell by cell.
void InstallKeyboard(TMainFrm& window);

// Tab's order: board page tabs, "PCB Version", the page's grid, the stick list, browse, wipe
// or serial number, "Write To USB Stick", then the rest of the tool bar.
void OrderFocus(TMainFrm& window);

// The letters, one per control, none used twice (also checked by a test).
struct TMnemonic {
    const char* Control; // objectName
    char Letter;
    bool Click; // a button is pressed; a group or box gets the focus
};
inline constexpr TMnemonic kMnemonics[] = {
    {"PCBVersionRG", 'P', false},   {"BrowseFileGB", 'B', true},
    {"WriteWipeFileGB", 'E', true}, {"SerialNumberEDT", 'N', false},
    {"USBWriteGB", 'W', true},      {"USBStickRG", 'S', false},
    {"SendMailGB", 'M', true},      {"DropBoxConnectGB", 'U', true},
    {"DownloadAllGB", 'D', true},   {"Write2HexGB", 'X', true},
    {"Write2DfuGB", 'F', true},
};
