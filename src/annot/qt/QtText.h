// Qt's font engine for the labels (TextRaster.h) and QImage-backed drawing surfaces (Img32.h):
// the parts of the annotations that need Qt's GUI library. Linked into the viewer and the tests
// (library nubila_text); nubila-cli loads the font engine as the plugin nubila-text.so.
#pragma once

class TTextRasterizer;

// The process's Qt font engine. It lays out text only while a QGuiApplication exists (the
// offscreen platform is enough); otherwise it returns no coverage.
TTextRasterizer* QtTextRasterizer();
// Installs the Qt font engine for labels and QImage pictures for useBitmap surfaces.
void InstallQtText();
// Drops the fonts the engine keeps; they must go before the GUI application object.
void ClearQtTextFonts();
