#include "app/FileLoader.h"

#include <QFile>

#include "app/fImageChoice.h"

TFileLoader::TFileLoader(QStringList paths, TLoadOptions options) {
  Worker = std::thread([this, paths = std::move(paths), options = std::move(options)] {
    for (const QString& p : paths) {
      if (NeedsImageChoice(QFile::encodeName(p).toStdString())) {
        QMetaObject::invokeMethod(this, [this, p] { emit ChoiceNeeded(p); }, Qt::QueuedConnection);
        continue;
      }
      auto result = std::make_shared<TOpenResult>(OpenDocumentFile(QFile::encodeName(p).toStdString(), options));
      // Queued to this object's (the interface) thread; dropped if the loader is gone.
      QMetaObject::invokeMethod(this, [this, result, p] { emit Loaded(result, p); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, [this] {
      Finished = true;
      emit AllLoaded();
    }, Qt::QueuedConnection);
  });
}

TFileLoader::~TFileLoader() {
  if (Worker.joinable()) Worker.join();
}
