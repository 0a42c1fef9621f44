// The image queue: two parallel arrays indexed by the queue index, the
// records of the queued images and their viewer windows, and the hand-over
// of a new image to its viewer.
#pragma once

#include <cstdint>
#include <vector>

#include <QPointer>
#include <QString>

#include "viewer/frmViewer.h"

struct ImageQueueEntry {
  bool Free = false;           // the slot is free for reuse
  int32_t Image = 0;           // the queued image; -1 after its viewer closed
  int32_t DisplayImage = 0;    // BYTE copy that the viewer renders; -1 after close
  int16_t CompressIndex = 0;   // number of the compressed-data file, 0 when none
  QString CompressedFileName;  // path of that file, empty when none
  int32_t DisplayHandle = 0;   // the viewer's memory display context; -1 after close
  int16_t Width = 0;           // columns of the display copy
  int16_t Height = 0;          // rows of the display copy
  int16_t DataType = 0;        // data type code of Image at queueing
  bool LogRemapped = false;    // the display copy came from a log remap
  bool Unsaved = false;        // a result not written to a file yet (an image
                               // opened from a file is no loss when closed)
  QString FilePath;            // the file an opened image was read from (its
                               // canonical path); empty for a result
};

extern std::vector<ImageQueueEntry> ImageQueue;
extern std::vector<QPointer<forms::frmViewer>> Viewers;

// -1 from the main window's load until the first image is queued; then the
// slot last taken.
extern int16_t LastQueueIndex;

// The new-viewer hand-over: set by the queue just before it creates the
// viewer; the viewer's load reads them and writes PendingDisplayHandle.
extern int16_t PendingWidth;
extern int16_t PendingHeight;
extern int32_t PendingDisplayImage;
extern int32_t PendingDisplayHandle;

// The lowest free slot, else a new one at the end.
int16_t AllocateQueueSlot();

// The viewer of slot `index` when it is open, else nullptr.
forms::frmViewer* viewerAt(int index);
// The slot's entry, or nullptr for an index outside the arrays.
ImageQueueEntry* queueEntry(int index);
// Whether an open viewer shows a result that has not been saved.
bool anyUnsavedImage();
