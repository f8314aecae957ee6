#pragma once
// The maker's web pages that the about box and the main window open, and the
// one way they are opened (the default browser through the desktop), which
// tests replace.

#include <QString>
#include <QUrl>

#include <functional>

inline const QString UpdateWebPage = QStringLiteral("https://www.example.com/norvale/updates");
inline const QString CompanyWebPage = QStringLiteral("https://www.example.com/");
inline const QString CorporateWebPage = QStringLiteral("https://corporate.example.com/");

// Opens Url in the default browser; when set, this hook is called instead.
extern std::function<void(const QUrl& Url)> OnOpenWebPage;
void OpenWebPage(const QUrl& Url);
