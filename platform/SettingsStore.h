// The per-user settings store: text values by section and key.
#pragma once

#include <memory>

#include <QString>

class QSettings;

namespace platform {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The stored text, or `fallback` when the key is missing.
  virtual QString value(const QString& section, const QString& key,
                        const QString& fallback = QString()) const = 0;
  virtual bool contains(const QString& section, const QString& key) const = 0;
  virtual void setValue(const QString& section, const QString& key, const QString& value) = 0;
};

// Over QSettings: the user's "Qeltbench" settings, or an INI file of one's own.
class QtSettingsStore final : public SettingsStore {
 public:
  QtSettingsStore();
  explicit QtSettingsStore(const QString& iniFile);
  ~QtSettingsStore() override;
  QString value(const QString& section, const QString& key,
                const QString& fallback = QString()) const override;
  bool contains(const QString& section, const QString& key) const override;
  void setValue(const QString& section, const QString& key, const QString& value) override;

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace platform
