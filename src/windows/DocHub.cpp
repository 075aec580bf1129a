#include "windows/DocHub.h"

void TDocHub::SetActive(TAstroDocument* doc) {
  if (doc == Current) return;
  Current = doc;
  emit ActiveDocumentChanged(doc);
}

TDocHub& DocHub() {
  static TDocHub* hub = new TDocHub();  // lives as long as the process
  return *hub;
}
