#pragma once

#include <QDockWidget>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QMainWindow;
class QPoint;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class VeskS101Dataset;

/**
 * The "Catalog" dock: every loaded dataset as a root row, its feature types as
 * check-box groups under it and their features under those.
 *
 * The dock reads a dataset once, when it is added, and afterwards works on its
 * rows only. Everything it causes elsewhere goes out through its signals, in
 * which a dataset is named by its full file path and a feature by its record id.
 */
class VeskCatalogView : public QDockWidget
{
    Q_OBJECT

  public:
    //! Item data roles of column 0.
    enum Role
    {
      RolePrimitive = Qt::UserRole,      //!< int: 0 point, 1 curve, 2 surface (feature rows)
      RoleRecordId = Qt::UserRole + 1,   //!< quint32 record id (feature rows)
      RoleTypeCode = Qt::UserRole + 2,   //!< int feature type code (group rows)
      RoleNodeKind = Qt::UserRole + 3,   //!< int CatalogNodeKind
      RoleDatasetPath = Qt::UserRole + 4 //!< QString dataset path (root rows)
    };

    //! What a row stands for.
    enum CatalogNodeKind
    {
      DatasetRoot = 0,
      FeatureTypeGroup = 1,
      FeatureRow = 3,
    };

    explicit VeskCatalogView( QMainWindow *parent );
    ~VeskCatalogView() override;

    /**
     * Adds a root for \a dataset named \a name (else the dataset's own name,
     * else "Unknown Dataset") and keyed by \a encFilePath, with one group per
     * feature type and one row per feature (with its name when it has one),
     * in record id order.
     */
    void populate( const VeskS101Dataset &dataset, const QString &name, const QString &encFilePath );

    //! Deletes the first root of that exact path.
    void removeDataset( const QString &encFilePath );

    //! The path of every root, in row order.
    QStringList allDatasetPaths() const;

  signals:
    void primitiveSelected( QString encFilePath, int primitiveKind, quint32 recordId );
    void clearHighlightRequested();
    //! A feature type was switched on or off; type codes are local to the dataset at \a encFilePath.
    void featureTypeVisibilityChanged( QString encFilePath, quint16 typeCode, bool visible );
    void featureSelected( QString encFilePath, quint32 featureId );
    void mridSelected( QString encFilePath, quint32 multiPointId, QList<quint32> pointIds );
    void multiprimitivesSelected( QString encFilePath, int primitiveKind, QList<quint32> recordIds );
    void zoomToDatasetRequested( QString encFilePath );
    void datasetPropertiesRequested( QStringList encFilePaths );
    void removeDatasetRequested( QString encFilePath );

  protected:
    void changeEvent( QEvent *event ) override;
    //! Accepted without a menu, so no menu opens over the dock outside the tree.
    void contextMenuEvent( QContextMenuEvent *event ) override;

  private slots:
    void onItemClicked( QTreeWidgetItem *item, int column );
    void onItemChanged( QTreeWidgetItem *item, int column );
    void onContextMenuRequested( const QPoint &pos );
    void slotExpandAll();
    void slotCollapseAll();
    void slotSelectAll();
    void slotUnselectAll();
    void slotZoomToENC();
    void slotShowProperties();
    void slotRemoveDataset();

  private:
    void buildDatasetTree( const VeskS101Dataset &dataset, const QString &headerText, const QString &name, const QString &encFilePath );
    QString selectedDatasetPath() const;
    void reloadIcons();
    void reapplyTreeIcons();
    //! Sets the group rows of the selected dataset (of all when none is selected) to \a state; each change runs through onItemChanged.
    void setAllGroupsChecked( Qt::CheckState state );
    //! Asks whether to remove the dataset; true on Yes.
    bool confirmRemoval( const QString &encFilePath );
    QIcon iconForPrimitive( int primitiveKind ) const;

    QToolBar *toolBar = nullptr;
    QAction *expandAllAction = nullptr;
    QAction *collapseAllAction = nullptr;
    QAction *selectAllAction = nullptr;
    QAction *unselectAllAction = nullptr;
    QAction *zoomToEncAction = nullptr;
    QAction *propertiesAction = nullptr;
    QAction *removeDatasetAction = nullptr;
    QTreeWidget *tree = nullptr;
    QIcon pointIcon;
    QIcon curveIcon;
    QIcon surfaceIcon;
};
