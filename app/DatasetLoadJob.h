#pragma once

#include "renderer/DatasetCoverage.h"
#include "renderer/LayerBuildOptions.h"
#include "s101/VeskS101Dataset.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <map>

class FeatureCatalogue;
class WorkerPortrayalEngine;
class PortrayalEngine;
class QgsMapLayer;
class QThread;

/**
 * The part of a dataset's load that runs off the GUI thread: the parse, the
 * dataset's coverage and the build of its chart layers. The main window makes
 * one per file, runs run() on a thread of its own and, once the thread has
 * finished, takes the dataset and the layers on the GUI thread.
 *
 * While run() is under way the job uses the portrayal engines it was given: no
 * other code may use them meanwhile.
 */
class DatasetLoadJob
{
  public:
    //! The parts of a load, in the order run() reaches them.
    enum class Step
    {
      Reading,
      Points,
      Surfaces,
      Curves,
      Done
    };

    enum class Outcome
    {
      NotRun,
      Loaded,       //!< parsed; the layers may still be none
      ParseFailed,  //!< errorText says why
      Refused,      //!< no S-101 dataset (the dataset's identification); errorText says why
      AlreadyLoaded, //!< the dataset name is that of the dataset at loadedPath
      Cancelled
    };

    /**
     * A load of \a path, its attributes resolved through \a catalogue (may be null), whose layers
     * are built with \a options through \a engine (may be null). \a loadedNames maps the dataset name of every dataset loaded already to its path.
     * With \a pointEngine and \a curveEngine (each may be null) the point and the curve features
     * are portrayed through them, beside the rest.
     */
    DatasetLoadJob( const QString &path, const FeatureCatalogue *catalogue, const S101Renderer::LayerBuildOptions &options,
                    PortrayalEngine *engine, const QHash<QString, QString> &loadedNames, WorkerPortrayalEngine *pointEngine = nullptr,
                    WorkerPortrayalEngine *curveEngine = nullptr );
    //! Deletes the layers that nobody took.
    ~DatasetLoadJob();

    DatasetLoadJob( const DatasetLoadJob & ) = delete;
    DatasetLoadJob &operator=( const DatasetLoadJob & ) = delete;

    /**
     * Parses and builds, on the calling thread; the layers are handed to \a layerThread (the GUI
     * thread) before it returns. \a progress is called, on the calling thread, as each step starts.
     */
    void run( QThread *layerThread, const std::function<void( Step step )> &progress );

    //! Asks a running job to stop as soon as it can; its outcome is then Cancelled. Any thread.
    void cancel() { cancelled = true; }
    bool isCancelled() const { return cancelled.load(); }

    const QString &path() const { return filePath; }
    Outcome outcome() const { return result; }
    //! Why the parse failed.
    const QString &errorText() const { return error; }
    //! The path under which the same dataset is loaded (AlreadyLoaded).
    const QString &loadedPath() const { return twinPath; }

    //! The dataset; parsed once the outcome is Loaded.
    VeskS101Dataset &dataset() { return holder.begin()->second; }
    /**
     * The dataset as a node of a map of datasets by path, to be inserted where the loaded datasets
     * are kept: it stays where it is in memory. The job holds no dataset afterwards.
     */
    std::map<QString, VeskS101Dataset>::node_type takeDataset() { return holder.extract( holder.begin() ); }
    //! The chart layers in their build order; the caller owns them.
    QList<QgsMapLayer *> takeLayers();

    const S101Renderer::DatasetCoverage &coverage() const { return datasetCoverage; }
    qint64 parseMs() const { return parseTime; }
    qint64 buildMs() const { return buildTime; }
    //! The part of buildMs() spent waiting for the worker engines' set-up.
    qint64 engineWaitMs() const { return engineWaitTime; }

    //! What the load thread spent on a step: its own CPU time, the pages it faulted in and how often it gave way.
    struct ThreadCost
    {
      qint64 cpuMs = 0;
      qint64 minorFaults = 0;
      qint64 majorFaults = 0;
      qint64 voluntarySwitches = 0;
      qint64 involuntarySwitches = 0;
    };
    const ThreadCost &parseCost() const { return parseThreadCost; }
    //! The heap mapped in before the parse (part of parseMs() and parseCost()).
    std::size_t prefaultedHeapBytes() const { return prefaultedBytes; }
    const ThreadCost &buildCost() const { return buildThreadCost; }

  private:
    QString filePath;
    S101Renderer::LayerBuildOptions options;
    const FeatureCatalogue *catalogue = nullptr;
    PortrayalEngine *engine = nullptr;
    WorkerPortrayalEngine *pointEngine = nullptr;
    WorkerPortrayalEngine *curveEngine = nullptr;
    QHash<QString, QString> loadedNames;
    //! One entry, under the path: the dataset is made and kept in place.
    std::map<QString, VeskS101Dataset> holder;
    std::atomic<bool> cancelled { false };
    Outcome result = Outcome::NotRun;
    QString error;
    QString twinPath;
    QList<QgsMapLayer *> layers;
    S101Renderer::DatasetCoverage datasetCoverage;
    qint64 parseTime = 0;
    qint64 buildTime = 0;
    qint64 engineWaitTime = 0;
    ThreadCost parseThreadCost;
    std::size_t prefaultedBytes = 0;
    ThreadCost buildThreadCost;
};
