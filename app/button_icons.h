#pragma once

class QWidget;

// Icons on the main buttons (browse, wipe, write, send, web update, help): the desktop
// theme's freedesktop icon where it has one, else the style's own picture, so a button
// never stands without one. Text stays under the icon, as on a ribbon.
void SetMainButtonIcons(QWidget& window);
