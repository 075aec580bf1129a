// Reads files on a worker thread, one after the other, and hands each finished document to the
// interface thread (Loaded, in the order of the files). A FITS file of several images is not
// read: ChoiceNeeded hands its name over, for the user to pick the image. Used at start-up, so that the files of
// the command line load while the frame is being built.
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "doc/DocOpen.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"
#include "widgets/InterfaceRunner.h"

class TFileLoader : public QObject {
  Q_OBJECT
 public:
  // Starts at once; options are copied (the worker never reads the preferences).
  TFileLoader(QStringList paths, TLoadOptions options);
  ~TFileLoader() override;  // stops after the file being read; nothing more is handed over
  // Every file has been read and handed over.
  bool Done() const { return Finished; }

 signals:
  // On the interface thread, from its event loop: connect before the loop runs.
  void Loaded(std::shared_ptr<TOpenResult> result, QString path);
  void AllLoaded();
  void ChoiceNeeded(QString path);

 private:
  bool Finished = false;
  TInterfaceRunner Runner;
};
