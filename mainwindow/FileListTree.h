// The main window's file-list tree: a flat list of nodes, one per queued
// image, each with a key and a text (both the display name) and a tag (the
// queue index). The selected node is the current image; the tree's own Tag
// holds, as text, the queue index last made current.
#pragma once

#include <QString>
#include <QTreeWidget>

namespace forms {

class FileListTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit FileListTree(QWidget* parent = nullptr);

  QString Tag;

  int nodeCount() const { return topLevelItemCount(); }
  QTreeWidgetItem* node(int i) const { return topLevelItem(i); }
  // Keys compare exactly, letter case included.
  QTreeWidgetItem* nodeByKey(const QString& key) const;
  // Appends a node after the last one.
  QTreeWidgetItem* addNode(const QString& key, const QString& text);
  static QString key(const QTreeWidgetItem* n);
  static QString text(const QTreeWidgetItem* n) { return n->text(0); }
  static int tag(const QTreeWidgetItem* n);
  static void setTag(QTreeWidgetItem* n, int tag);

  // The selected node, or nullptr.
  QTreeWidgetItem* selectedNode() const;
  void selectNode(QTreeWidgetItem* n);
  // Removes a node; another node becomes the selected one when any is left.
  // With `backToPrevious`, a removed selected node hands the selection back
  // to the node selected before it, when that one is still listed.
  void removeNode(QTreeWidgetItem* n, bool backToPrevious = false);

 signals:
  // A click of the left button anywhere in the tree, after the selection
  // followed it.
  void Click();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The key of the node selected before the selected one (none after the
  // selected node was removed), kept while a node is being removed.
  QString previousKey_;
  bool removing_ = false;
};

}  // namespace forms
