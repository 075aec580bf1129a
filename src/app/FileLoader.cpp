#include "app/FileLoader.h"

#include <QFile>

#include "app/PathBytes.h"
#include "app/fImageChoice.h"
#include "core/Errors.h"

TFileLoader::TFileLoader(QStringList paths, TLoadOptions options) {
  Runner.Start([this, paths = std::move(paths), options = std::move(options)](TRunContext& run) {
    for (const QString& p : paths) {
      if (run.Cancelled()) return;
      // One file that fails in any way (memory running out while a file is listed or read)
      // fails alone: it is reported with its name and the next one loads.
      run.Guard([&] {
        auto result = std::make_shared<TOpenResult>();
        try {
          const std::string name = LocalPathString(p);
          if (NeedsImageChoice(name)) {
            run.Deliver([this, p] { emit ChoiceNeeded(p); });
            return;
          }
          *result = OpenDocumentFile(name, options);
        } catch (const std::bad_alloc&) {
          result->Document.reset();
          result->Message = kMsgOutOfMemory;
        }
        run.Deliver([this, result, p] { emit Loaded(result, p); });
      });
    }
  }, [this] {
    Finished = true;
    emit AllLoaded();
  });
}

TFileLoader::~TFileLoader() = default;
