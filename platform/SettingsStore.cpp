/*
 * Keeps text settings in an INI-format QSettings, addressed as section/key. The default
 * constructor uses the per-user location, with kAppTitle as both organisation and application
 * name. The other constructor uses a given INI file. Every setValue is synced to disk at once.
 */
#include "platform/SettingsStore.h"

#include <QSettings>

#include "platform/MessageBox.h"

namespace platform {

namespace {
// The slash makes QSettings file the key under [section] in the INI file.
QString path(const QString& section, const QString& key) { return section + QLatin1Char('/') + key; }
}  // namespace

QtSettingsStore::QtSettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QString(kAppTitle), QString(kAppTitle))) {}

QtSettingsStore::QtSettingsStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

QtSettingsStore::~QtSettingsStore() = default;

QString QtSettingsStore::value(const QString& section, const QString& key,
                               const QString& fallback) const {
  QVariant v = settings_->value(path(section, key));
  // Only a missing key gives the fallback; a stored empty string comes back empty.
  return v.isValid() ? v.toString() : fallback;
}

bool QtSettingsStore::contains(const QString& section, const QString& key) const {
  return settings_->contains(path(section, key));
}

void QtSettingsStore::setValue(const QString& section, const QString& key, const QString& value) {
  settings_->setValue(path(section, key), value);
  settings_->sync();
}

}  // namespace platform
