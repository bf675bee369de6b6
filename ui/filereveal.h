#pragma once

#include <QString>

#include "platform/reveal.h"

// Shows the file in the system's file browser with the file selected; when the
// file is gone, or the browser cannot select it, opens its parent folder.
// Every failed way leaves one line in `log`; success is silent.
void revealInFileBrowser(const QString& path, const RevealLog& log);

// The last way: the folder itself, through the desktop services.
void openParentFolder(const QString& folder, const RevealLog& log);
