#pragma once

#include <QObject>

class QgsMapCanvas;

/**
 * Keeps the canvas's cache to the images of the view on screen. After a pan or
 * a zoom QGIS keeps each layer's image of the earlier view (for showing it
 * moved while the new one is drawn) until the new frame replaces it: a full
 * set of screen-sized images beside the set being drawn. The canvas here shows
 * a frame only once it is complete, so those images are never looked at; they
 * are dropped as soon as the view changes. Within one view the cache stays: a
 * sounding refresh redraws the sounding layers only.
 */
class CanvasCacheTrim : public QObject
{
    Q_OBJECT

  public:
    explicit CanvasCacheTrim( QgsMapCanvas *canvas, QObject *parent = nullptr );
};
