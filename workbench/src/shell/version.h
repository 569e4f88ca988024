#pragma once
#include <QString>

// The port on which the workbench serves the GIS plug-in.
inline constexpr quint16 kQgisServerPort = 9005;

// "v<major>.<minor>.<release> build <build>" of this program, followed by
// "-M" while the plug-in server is configured for port 9005.
QString GetVersion();
