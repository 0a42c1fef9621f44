/*
 * Turns a bar-separated filter text into description and pattern pairs, shows them as Qt name
 * filters, and runs a Qt-drawn QFileDialog to open or save one file. runDialog parses the filter
 * and builds the name filters from the pairs. After the dialog it maps the chosen name filter back
 * to its 1-based place in that same list. withExtension stands apart, for callers that add an
 * extension to a name a save dialog returned.
 */
#include "platform/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>

namespace platform {

QList<FileFilter> parseFilter(const QString& filter) {
  QList<FileFilter> out;
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    // A description at the end with no pattern part after it gets empty patterns, and so "*.*"
    // below.
    const QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
    if (description.isEmpty() && patterns.isEmpty()) continue;  // the trailing bar
    FileFilter f;
    f.description = description;
    for (const QString& p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      if (!p.trimmed().isEmpty()) f.patterns << p.trimmed();
    }
    if (f.patterns.isEmpty()) f.patterns << QStringLiteral("*.*");
    out << f;
  }
  return out;
}

QStringList qtNameFilters(const QList<FileFilter>& filters) {
  // Strips a closing "(...)" from a description so its patterns are not shown twice: "Other
  // (*.a;*.b)" with "*.a;*.b" becomes "Other (*.a *.A *.b *.B)".
  static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
  QStringList out;
  for (const FileFilter& f : filters) {
    QStringList globs;
    for (const QString& p : f.patterns) {
      // Both catch-alls become "*", which also lists names with no dot.
      if (p == QLatin1String("*.*") || p == QLatin1String("*")) {
        globs << QStringLiteral("*");
        continue;
      }
      globs << p;
      if (p.toLower() != p) globs << p.toLower();
      if (p.toUpper() != p) globs << p.toUpper();
    }
    globs.removeDuplicates();
    QString description = f.description;
    description.remove(trailingPatterns);
    // A description that was only its patterns is empty here and gets the patterns joined by ';'.
    if (description.isEmpty()) description = f.patterns.join(QLatin1Char(';'));
    out << QStringLiteral("%1 (%2)").arg(description, globs.join(QLatin1Char(' ')));
  }
  return out;
}

QString withExtension(const QString& path, const QString& extension, const QStringList& alike) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Only the file name is looked at, so a dot in a folder name gives no extension, and neither
  // does a dot that ends the name.
  if (dot >= 0 && dot + 1 < name.size()) {
    const QString typed = name.mid(dot + 1);
    if (typed.compare(extension, Qt::CaseInsensitive) == 0) return path;
    for (const QString& a : alike)
      if (typed.compare(a, Qt::CaseInsensitive) == 0) return path;
  }
  return path.endsWith(QLatin1Char('.')) ? path + extension : path + QLatin1Char('.') + extension;
}

namespace {

FileDialogResult runDialog(const FileDialogRequest& r, bool save) {
  const QList<FileFilter> filters = parseFilter(r.filter);
  const QStringList names = qtNameFilters(filters);
  QFileDialog dlg(r.owner, r.title);
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  if (save) {
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // The caller decides about overwriting and the extension, so the dialog neither asks nor adds
    // a suffix.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setDefaultSuffix(QString());
  } else {
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
  }
  if (!names.isEmpty()) {
    dlg.setNameFilters(names);
    // An index outside 1..count, such as 0, or 5 with 3 filters, selects the first.
    int index = (r.filterIndex >= 1 && r.filterIndex <= names.size()) ? r.filterIndex : 1;
    dlg.selectNameFilter(names[index - 1]);
  }
  if (!r.initialFolder.isEmpty() && QDir(r.initialFolder).exists()) dlg.setDirectory(r.initialFolder);
  if (!r.fileName.isEmpty()) dlg.selectFile(r.fileName);
  if (dlg.exec() != QDialog::Accepted) return FileDialogResult::cancel();
  const QStringList files = dlg.selectedFiles();
  if (files.isEmpty()) return FileDialogResult::cancel();
  // A selected filter not in the list gives -1, then 0, and is clamped to 1.
  int chosen = static_cast<int>(names.indexOf(dlg.selectedNameFilter())) + 1;
  if (chosen < 1) chosen = 1;
  return FileDialogResult::chosen(QDir::toNativeSeparators(files.first()), chosen);
}

}  // namespace

FileDialogResult QtFileDialogs::open(const FileDialogRequest& request) {
  return runDialog(request, false);
}
FileDialogResult QtFileDialogs::save(const FileDialogRequest& request) {
  return runDialog(request, true);
}

}  // namespace platform
