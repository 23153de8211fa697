#pragma once

#include "app/DatasetClip.h"
#include "app/DatasetLayers.h"
#include "app/DatasetViewState.h"
#include "app/WorkerPortrayalEngine.h"
#include "portrayal/PortrayalEngine.h"
#include "portrayal/catalogue/ViewingGroupManager.h"
#include "renderer/ChartProjection.h"
#include "renderer/ChartStack.h"
#include "renderer/LayerBuildOptions.h"
#include "s101/VeskS101Dataset.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <qgspointxy.h>
#include <qgswkbtypes.h>

#include <map>
#include <memory>

class CanvasFrameWait;
class DatasetLoadJob;
class QAction;
class QDockWidget;
class QLabel;
class QProgressBar;
class QThread;
class QTimer;
class QToolButton;
class QColor;
class QgsMapCanvas;
class QgsMapLayer;
class QgsMapToolEmitPoint;
class QgsMapToolPan;
class QgsMapToolZoom;
class QgsRubberBand;
class QgsVectorLayer;
class VeskAttributeTable;
class VeskCatalogView;

/**
 * Appends "[initMainWin] " and \a step to the crash log (beside the executable
 * when the start-up has not named one), closing the file again, so that a
 * crash during construction leaves the last step reached as the log's last line.
 */
void logInitStep( const char *step );

/**
 * The viewer's one main window: the map canvas with its map tools, the
 * "Navigation" toolbar, the catalogue dock and the "Feature Information" dock.
 * It owns every loaded dataset, the portrayal engine and the viewing groups;
 * the QGIS project owns the chart layers, which the window files per dataset.
 *
 * The implementation is split by concern: set-up and toolbar
 * (VeskS101MainWin.cpp), dataset lifecycle (VeskS101MainWinDatasets.cpp),
 * selection and query (VeskS101MainWinSelection.cpp) and settings
 * (VeskS101MainWinSettings.cpp).
 */
class VeskS101MainWin : public QMainWindow
{
    Q_OBJECT

  public:
    explicit VeskS101MainWin( QWidget *parent = nullptr );
    ~VeskS101MainWin() override;

    /**
     * Opens one S-101 file and adds it to the loaded datasets. The file is parsed and its layers
     * built off the GUI thread, one file after the other: the call returns once the load is
     * queued, and loadsFinished() follows when no load is left.
     */
    void loadS101File( const QString &path );

    //! True while a load is under way or waiting.
    bool isLoading() const;

    //! True from the end of a load until the canvas has drawn the chart it brought (or gave that frame up).
    bool isDrawingLoadedChart() const;

    //! Gives up the load under way and drops those waiting; what was loaded stays.
    void cancelLoads();

    //! The map canvas (never null after construction).
    QgsMapCanvas *mapCanvas() const { return canvas; }

    //! The dataset loaded under exactly \a encFilePath (case-sensitive), or null.
    VeskS101Dataset *findDataset( const QString &encFilePath );

    //! What a rebuild does with the view.
    enum class RebuildView
    {
      Keep,           //!< extent and scale stay (a re-render after a settings change)
      ZoomToFullExtent //!< the view takes in every loaded dataset (a dataset just loaded)
    };

    /**
     * Builds the chart layers of the current dataset anew and puts them on the
     * canvas, with the dataset's own feature-type filter, stacked and cut
     * among the other datasets by scale; the settings dialogs call it for each
     * dataset in turn after a change.
     */
    void rebuildLayersFromDataset( RebuildView view = RebuildView::Keep );

    //! Rebuilds every loaded dataset in path order, then makes the current one current again.
    void rerenderAllDatasets();

    //! The portrayal engine, whose context values are the live portrayal settings.
    PortrayalEngine &portrayal() { return portrayalEngine; }

    //! Waits until the engines set up beside the main one at start-up are ready, or have failed.
    void waitForPortrayalSetUp();

  signals:
    //! The last load asked for has ended, loaded or not.
    void loadsFinished();

  protected:
    void resizeEvent( QResizeEvent *event ) override;
    void changeEvent( QEvent *event ) override;

  private slots:
    // Toolbar handlers are named slotX, handlers of other objects' signals onX.
    void slotOpenS101File();
    void slotOpenContextParameters();
    void slotOpenViewingGroups();
    void slotOpenPreferences();
    void slotToggleVertexMarkers( bool checked );
    void slotZoomToObject( bool checked );
    void slotClearSelection();
    void slotShowAbout();
    void slotCloseENC();
    void onCatalogPrimitiveSelected( QString encFilePath, int primitiveKind, quint32 recordId );
    void onCatalogMultiprimitivesSelected( QString encFilePath, int primitiveKind, QList<quint32> recordIds );
    void onCatalogFeatureSelected( QString encFilePath, quint32 featureId );
    void onCatalogClearHighlight();
    void onCatalogMridSelected( QString encFilePath, quint32 multiPointId, QList<quint32> pointIds );
    void onMapMouseMoved( QgsPointXY mapPoint );
    //! Type codes are local to a dataset: the switch applies to the one at \a encFilePath.
    void onFeatureTypeVisibilityChanged( QString encFilePath, quint16 typeCode, bool visible );
    void onQueryMapClicked( QgsPointXY clickPoint, Qt::MouseButton button );
    void slotToggleQueryInfo( bool checked );
    void onAttrFeatureHighlightRequested( QString encFilePath, quint32 featureId );
    void onCatalogZoomToDataset( QString encFilePath );
    void onCatalogDatasetProperties( QStringList encFilePaths );
    void onCatalogRemoveDataset( QString encFilePath );
    void onSoundingRebuildTimeout();

  private:
    void initMainWin();
    void createCanvasAndStatusBar();
    void createToolbar();
    void createMapTools();
    void initialiseDebugLogger();
    //! Loads the process-wide Feature Catalogue; true on success.
    bool loadFeatureCatalogue();
    //! Sets up the portrayal engine; true on success.
    bool loadPortrayalCatalogue();
    void connectActions();
    void createDocks();
    //! The toolbar's switches of the two docks, before "About".
    void addDockToggles();

    void showLogoOverlay();
    void positionLogoOverlay();
    void updateToolbarIconsForPalette();
    void refreshAfterViewingGroupChange();
    /**
     * The options of a layer build of the dataset at \a path: the enabled viewing groups (no filter while no
     * group is known), the symbol size of the display preferences and the live safety depth.
     */
    S101Renderer::LayerBuildOptions layerBuildOptions( const QString &path ) const;

    // Datasets (VeskS101MainWinDatasets.cpp).

    //! Shows \a text in the status bar and has the window painted before the work goes on.
    void showProgress( const QString &text );
    //! Gives up the loads and waits for the thread of the one under way to end.
    void stopLoadThread();
    //! Starts the first waiting load on a thread of its own, unless one is under way.
    void startNextLoad();
    //! Takes the result of the load whose thread has ended, then starts the next.
    void onLoadThreadFinished();
    //! Files the parsed dataset of \a job, puts its layers on the map and reports the load.
    void finishLoad( DatasetLoadJob &job );
    //! Shows the step the load under way has reached, with its progress.
    void showLoadStep( int step );
    //! Hides the load's progress and its cancel button.
    void hideLoadProgress();
    //! Says in the status bar that the chart loaded by \a title is being drawn, until its frame is on the canvas.
    void showDrawingLoadedChart( const QString &title );
    //! The loaded chart's frame is drawn, or no longer awaited: its status goes, unless a load has taken the bar.
    void endDrawingLoadedChart();
    /**
     * Puts the freshly built \a layers of the dataset at \a path in the project and on the canvas,
     * stacked and cut among the other datasets; warns when there is none.
     */
    void putLayersOnCanvas( const QString &path, const QList<QgsMapLayer *> &layers, RebuildView view );
    /**
     * Tells the user about portrayal rules stopped at a bound since the last look and, after a load
     * (\a afterLoad), about rule modules that failed to load and features whose rule failed.
     */
    void showStoppedRules( bool afterLoad );
    //! Tells the user how many features of \a fileName the chart layers refused since the last look.
    void showRefusedFeatures( const QString &fileName );
    //! Says, in a message box naming both files, that the dataset at \a path is loaded from \a loadedPath already.
    void showAlreadyLoaded( const QString &path, const QString &loadedPath );
    //! The path of another loaded dataset of the same dataset name (DSID) as \a dataset, or empty.
    QString pathOfDatasetNamed( const VeskS101Dataset &dataset, const QString &path ) const;
    //! Takes the dataset's chart layers out of \a canvasLayers and the project and forgets them.
    void removeDatasetLayers( const QString &encFilePath, QList<QgsMapLayer *> &canvasLayers );
    /**
     * Cuts each dataset's layers where other datasets draw in its place at the
     * canvas's scale (where that changed) and stacks every dataset's layers
     * for that scale on the canvas.
     */
    void restackDatasets();
    //! Restacks when the canvas's new \a scale lies in another band of the datasets' display scales.
    void restackForScale( double scale );
    //! The canvas layers: the node layer, then each dataset's layers in stack order, then any others.
    void applyCanvasOrder();
    //! Re-applies the dataset's feature-type filter to its layers.
    void applyViewState( const QString &encFilePath );
    //! Refills the two sounding layers of one dataset, thinned for the present scale.
    void rebuildSoundingLayersOnly( const QString &encFilePath );
    //! The live "SafetyDepth" context value; 30 m when the engine has none.
    double liveSafetyDepth() const;

    // Selection, query and nodes (VeskS101MainWinSelection.cpp).

    void clearHighlight();
    void refreshHighlightIcons();
    void highlightPoint( VeskS101Dataset *dataset, quint32 rcid );
    void highlightMultiPoint( VeskS101Dataset *dataset, quint32 rcid );
    void highlightCurve( VeskS101Dataset *dataset, quint32 rcid );
    void highlightCurveList( VeskS101Dataset *dataset, const QList<quint32> &rcids );
    void highlightSurface( VeskS101Dataset *dataset, quint32 rcid );
    //! Highlights a whole feature and, with \a zoom, zooms to it while "Zoom to Object" is on.
    void highlightFeature( VeskS101Dataset *dataset, const S101Feature &feature, bool zoom = true );
    void zoomToHighlight( bool centerOnly );
    //! A new band on the canvas with the node switch's vertex icon.
    QgsRubberBand *newBand( QgsWkbTypes::GeometryType type, const QColor &color, int width );
    //! Moves the primary band, when there is one, to the further bands.
    void keepPrimaryBand();
    //! The "S-101 Nodes" layer of every loaded dataset's point records, on top of the canvas.
    void buildNodeLayer();
    //! The node layer's features: the point records of every dataset, but where other datasets draw in its place.
    QgsFeatureList nodeFeatures( const QgsFields &fields ) const;
    //! Takes the node layer off the canvas and out of the project.
    void dropNodeLayer();

    QgsMapCanvas *canvas = nullptr;
    //! Between the canvas's Mercator metres and the degrees the datasets and the read-outs use.
    S101Renderer::ChartProjection projection;
    QgsMapToolPan *panTool = nullptr;
    QgsMapToolEmitPoint *queryTool = nullptr;
    QgsMapToolZoom *zoomInTool = nullptr;
    QgsMapToolZoom *zoomOutTool = nullptr;
    QAction *queryInfoAction = nullptr;
    QAction *zoomToObjectAction = nullptr;
    QAction *clearSelectionAction = nullptr;
    bool zoomToObject = false;
    //! How the present selection is zoomed to: its centre only (points), or its extent.
    bool highlightCentersOnly = true;
    VeskCatalogView *catalogView = nullptr;
    QDockWidget *featureInfoDock = nullptr;
    VeskAttributeTable *attributeTable = nullptr;
    //! Every loaded dataset, keyed and ordered by file path.
    std::map<QString, VeskS101Dataset> datasets;
    //! An element of datasets, or null.
    VeskS101Dataset *currentDataset = nullptr;
    //! The chart layers per dataset path; the QGIS project owns the layers.
    std::map<QString, DatasetLayers> datasetLayers;
    //! Feature-type filter, sounding code and last sounding scale per dataset path.
    std::map<QString, DatasetViewState> viewStates;
    //! The loaded datasets by scale, with their coverage.
    S101Renderer::ChartStack chartStack;
    //! What each dataset's layers leave to other datasets at the scale shown, per dataset path.
    std::map<QString, DatasetClip> clips;
    //! The chart stack's band of the scale the cuts were made for.
    int stackBand = -1;
    QgsRubberBand *highlightBand = nullptr;
    QList<QgsRubberBand *> extraHighlightBands;
    QLabel *latLabel = nullptr;
    QLabel *lonLabel = nullptr;
    PortrayalEngine portrayalEngine;
    //! Portray the point and the curve features of a load beside portrayalEngine.
    WorkerPortrayalEngine pointPortrayalEngine;
    WorkerPortrayalEngine curvePortrayalEngine;
    bool portrayalLoaded = false;
    QString currentFilePath;
    QString currentDirectory;
    QAction *showNodesAction = nullptr;
    bool showNodes = false;
    QgsVectorLayer *nodeLayer = nullptr;
    PresentationCore::ViewingGroupManager viewingGroupManager;
    QTimer *soundingTimer = nullptr;
    //! What the status bar says a build is part of ("Loading 101FR00471520.000"); empty for a plain redraw.
    QString busyTitle;
    QLabel *logoLabel = nullptr;
    //! Each tinted toolbar action with its icon resource, in toolbar order.
    QList<QPair<QAction *, QString>> toolbarIcons;

    // Toolbar actions that only the set-up connects.
    QAction *openAction = nullptr;
    QAction *closeAction = nullptr;
    QAction *panAction = nullptr;
    QAction *zoomInAction = nullptr;
    QAction *zoomOutAction = nullptr;
    QAction *fullExtentAction = nullptr;
    QAction *contextParametersAction = nullptr;
    QAction *preferencesAction = nullptr;
    QAction *viewingGroupsAction = nullptr;
    QAction *aboutAction = nullptr;
    //! A rebuild after viewing-group changes is queued: a category switched at once is one rebuild.
    bool viewingGroupRebuildQueued = false;

    // Loads off the GUI thread (VeskS101MainWinDatasets.cpp).
    //! The load under way, until its result is filed; the portrayal engine is its own meanwhile.
    std::unique_ptr<DatasetLoadJob> loadJob;
    QThread *loadThread = nullptr;
    //! Runs from the start of the load under way.
    QElapsedTimer loadTimer;
    //! Files waiting for their load, in the order asked.
    QStringList queuedLoads;
    //! Counts loads, so that progress of a load that has ended is not shown.
    int loadSerial = 0;
    //! A re-render was asked for during a load: it follows the last load.
    bool rerenderAfterLoads = false;
    //! Context values accepted during a load: the engine takes them once the load is done.
    QHash<QString, QVariant> pendingContextValues;
    bool contextValuesPending = false;
    QProgressBar *loadProgress = nullptr;
    QToolButton *cancelLoadButton = nullptr;
    //! The first frame of the chart last loaded, awaited while the status bar says it is drawn.
    CanvasFrameWait *loadedChartFrame = nullptr;
    //! What the status bar said meanwhile: cleared with the frame unless something else was said since.
    QString drawingStatus;
};
