/*
 * Formats the version label from four build-time numbers; when PLUMDESK_VERSION_MAJOR is
 * undefined, all four default to 0.
 */
#include "version.h"

#ifndef PLUMDESK_VERSION_MAJOR
#define PLUMDESK_VERSION_MAJOR 0
#define PLUMDESK_VERSION_MINOR 0
#define PLUMDESK_VERSION_RELEASE 0
#define PLUMDESK_VERSION_BUILD 0
#endif

QString GetVersion() {
    // The four version numbers are fixed when the program is built.
    QString text = QStringLiteral("v%1.%2.%3 build %4")
                       .arg(PLUMDESK_VERSION_MAJOR)
                       .arg(PLUMDESK_VERSION_MINOR)
                       .arg(PLUMDESK_VERSION_RELEASE)
                       .arg(PLUMDESK_VERSION_BUILD);
    // With the port set in version.h, the label reads e.g. "v0.0.0 build 0-M".
    if (kQgisServerPort == 9005) text += QStringLiteral("-M");
    return text;
}
