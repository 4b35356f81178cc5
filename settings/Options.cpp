#include "Options.h"

#include <QSettings>

#include "AesCloak.h"
#include "SettingsKeys.h"
#include "inisettings.h"

namespace {

const char kSchemeSeparator[] = "://";

QString storedCredential(const char* key) {
    return Options::decrypt(inisettings->value(key).toString());
}

}  // namespace

Options::Options(QWidget* parent) : QDialog(parent) { readPhonebookCredentials(); }

Options::~Options() = default;

void Options::readPhonebookCredentials() {
    if (!inisettings) return;
    // An address from before encryption is kept as it stands.
    pbURL = inisettings->value(SettingsKeys::kPhonebookURL).toString();
    if (!pbURL.isEmpty() && !pbURL.contains(kSchemeSeparator)) pbURL = decrypt(pbURL);
    pbUser = storedCredential(SettingsKeys::kPhonebookUser);
    pbPassword = storedCredential(SettingsKeys::kPhonebookPassword);
    pbFixedURL = storedCredential(SettingsKeys::kFixedPhonebookURL);
    pbFixedUser = storedCredential(SettingsKeys::kFixedPhonebookUser);
    pbFixedPassword = storedCredential(SettingsKeys::kFixedPhonebookPassword);
}

void Options::GetPhonebookCredentials(QString& url, QString* user, QString* password) {
    if (!user || !password) return;
    const QString builtinURL = QString::fromUtf8(BuiltinValue(SettingsKeys::kBuiltinPhonebookURL));
    if (!builtinURL.isEmpty() && url == builtinURL) {
        *user = QString::fromUtf8(BuiltinValue(SettingsKeys::kBuiltinPhonebookUser));
        *password = QString::fromUtf8(BuiltinValue(SettingsKeys::kBuiltinPhonebookPassword));
    } else if (url.isEmpty() || url == pbURL) {
        *user = pbUser;
        *password = pbPassword;
    } else if (url == pbFixedURL) {
        *user = pbFixedUser;
        *password = pbFixedPassword;
    }
}
