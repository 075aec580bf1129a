#include "app/FileLoader.h"

#include <QFile>

#include "app/PathBytes.h"
#include "app/WorkerGuard.h"
#include "app/fImageChoice.h"
#include "core/Errors.h"

TFileLoader::TFileLoader(QStringList paths, TLoadOptions options) {
  Worker = std::thread([this, paths = std::move(paths), options = std::move(options)] {
    for (const QString& p : paths) {
      // One file that fails in any way (memory running out while a file is listed or read)
      // fails alone: it is reported with its name and the next one loads.
      RunGuarded([&] {
        auto result = std::make_shared<TOpenResult>();
        try {
          const std::string name = LocalPathString(p);
          if (NeedsImageChoice(name)) {
            QMetaObject::invokeMethod(this, [this, p] { emit ChoiceNeeded(p); }, Qt::QueuedConnection);
            return;
          }
          *result = OpenDocumentFile(name, options);
        } catch (const std::bad_alloc&) {
          result->Document.reset();
          result->Message = kMsgOutOfMemory;
        }
        // Queued to this object's (the interface) thread; dropped if the loader is gone.
        QMetaObject::invokeMethod(this, [this, result, p] { emit Loaded(result, p); }, Qt::QueuedConnection);
      });
    }
    RunGuarded([&] {
      QMetaObject::invokeMethod(this, [this] {
        Finished = true;
        emit AllLoaded();
      }, Qt::QueuedConnection);
    });
  });
}

TFileLoader::~TFileLoader() {
  if (Worker.joinable()) Worker.join();
}
