// Numbers of the resources carried in recordbook.exe; read by the resource compiler too.
#pragma once

#define RB_ICON_ACTIVE 1  // the program's own icon, and the tray's while the service runs
#define RB_ICON_INACTIVE 2
