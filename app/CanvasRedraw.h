#pragma once

class QgsMapCanvas;

/**
 * Draws the canvas's next frame from its layers alone, texts included, with
 * nothing taken from the frames before.
 *
 * Dropping the canvas's cache is not enough on its own: a frame still being
 * drawn stores its layer images and its texts into the emptied cache when it
 * ends, and QGIS 3.22 lets the next frame of the same view take those texts as
 * its own without checking which layers they were drawn from (its check of the
 * labelled layers runs before the emptied cache knows the view again). A frame
 * begun while the layers were being replaced would then leave the chart with
 * the texts of half of them, or none, until the view changes. The frame under
 * way is therefore stopped and waited for first.
 */
void redrawFromScratch( QgsMapCanvas &canvas );
