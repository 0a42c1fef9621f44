#include "mainwindow/FileListTree.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace forms {

namespace {
constexpr int kKeyRole = Qt::UserRole;
constexpr int kTagRole = Qt::UserRole + 1;
}  // namespace

FileListTree::FileListTree(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformRowHeights(true);
  header()->setStretchLastSection(true);
}

QTreeWidgetItem* FileListTree::nodeByKey(const QString& key) const {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* n = topLevelItem(i);
    if (FileListTree::key(n) == key) return n;
  }
  return nullptr;
}

QTreeWidgetItem* FileListTree::addNode(const QString& key, const QString& text) {
  auto* n = new QTreeWidgetItem(QStringList{text});
  n->setData(0, kKeyRole, key);
  n->setToolTip(0, text);
  addTopLevelItem(n);
  return n;
}

QString FileListTree::key(const QTreeWidgetItem* n) { return n->data(0, kKeyRole).toString(); }

int FileListTree::tag(const QTreeWidgetItem* n) { return n->data(0, kTagRole).toInt(); }

void FileListTree::setTag(QTreeWidgetItem* n, int tag) { n->setData(0, kTagRole, tag); }

QTreeWidgetItem* FileListTree::selectedNode() const {
  if (topLevelItemCount() == 0) return nullptr;
  QTreeWidgetItem* n = currentItem();
  return n;
}

void FileListTree::selectNode(QTreeWidgetItem* n) {
  setCurrentItem(n);
  if (n) n->setSelected(true);
}

void FileListTree::removeNode(QTreeWidgetItem* n) {
  if (!n) return;
  const int at = indexOfTopLevelItem(n);
  const bool wasCurrent = currentItem() == n;
  delete takeTopLevelItem(at);
  if (topLevelItemCount() == 0) return;
  if (wasCurrent || !currentItem()) {
    selectNode(topLevelItem(std::min(at, topLevelItemCount() - 1)));
  } else if (currentItem() && !currentItem()->isSelected()) {
    currentItem()->setSelected(true);
  }
}

void FileListTree::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) {
    // A click beside the nodes leaves the selection as it is.
    if (QTreeWidgetItem* n = currentItem(); n && !n->isSelected()) n->setSelected(true);
    emit Click();
  }
}

}  // namespace forms
