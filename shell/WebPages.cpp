/*
 * Opens a URL through the OnOpenWebPage hook when set, otherwise through QDesktopServices.
 */
#include "shell/WebPages.h"

#include <QDesktopServices>

std::function<void(const QUrl& Url)> OnOpenWebPage;

void OpenWebPage(const QUrl& Url)
{
    if (OnOpenWebPage) {
        OnOpenWebPage(Url);
        return;
    }
    QDesktopServices::openUrl(Url);
}
