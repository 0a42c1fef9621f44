/*
 * Finds the feature folder from the QeltbenchHOME environment variable, lists and reads its files,
 * and passes result text to one replaceable function kept in a function-local static.
 */
#include "dialogs/analysis/ClassificationFiles.h"

#include <stdexcept>

#include <QDir>
#include <QFile>

namespace forms {

namespace {
// The static is created on first use and starts empty.
std::function<void(const QString&)>& sink() {
  static std::function<void(const QString&)> s;
  return s;
}
}  // namespace

QString featureFolderForDialogs() {
  const QString home = qEnvironmentVariable("QeltbenchHOME");
  return home.isEmpty() ? QStringLiteral("bin/feature") : QDir(home).filePath(QStringLiteral("bin/feature"));
}

QString featureFolder() { return featureFolderForDialogs() + QLatin1Char('/'); }

QStringList featureFolderFiles() {
  return QDir(featureFolderForDialogs()).entryList(QDir::Files, QDir::Name);
}

QString readWholeText(const QString& path) {
  QFile file(path);
  // Open and read failures both become runtime_error; the bytes are decoded with the local 8-bit
  // codec.
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
  return QString::fromLocal8Bit(bytes);
}

void showFeatureResult(const QString& text) {
  // With no sink set, the text is dropped.
  if (sink()) sink()(text);
}

void setFeatureResultSink(std::function<void(const QString&)> s) { sink() = std::move(s); }

}  // namespace forms
