#pragma once

#include <QIcon>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTreeWidget>

class S101Feature;
class VeskS101Dataset;
struct FeatureAttribute;

/**
 * The tree of the "Feature Information" dock: one picked feature, or the
 * features hit by a map query, each with its attributes, information
 * associations and feature associations beneath it. Attribute codes and
 * enumeration values are named through the process-wide Feature Catalogue.
 *
 * It keeps copies of texts only, never pointers into a dataset.
 */
class VeskAttributeTable : public QTreeWidget
{
    Q_OBJECT

  public:
    //! Item data roles of column 0.
    enum Role
    {
      RoleRecordId = Qt::UserRole,        //!< quint32 (feature rows)
      RoleFeaturePath = Qt::UserRole + 1, //!< QString dataset path (feature rows)
      RoleDatasetPath = Qt::UserRole + 2  //!< QString dataset path (dataset rows)
    };

    explicit VeskAttributeTable( QWidget *parent );
    ~VeskAttributeTable() override;

    //! Shows \a feature alone, fully expanded.
    void showFeature( const S101Feature &feature, const QString &encFilePath );

    /**
     * Shows the features of \a dataset whose record ids are in \a hits, under a
     * row for the dataset; with \a append the rows of earlier calls stay. Without
     * append an empty hit set shows "No objects found".
     */
    void showQueryResults( const VeskS101Dataset &dataset, const QSet<quint32> &hits, const QString &encFilePath, bool append );

    //! Removes every row and leaves query mode.
    void clearTable();

    //! The dataset path and record id of the first feature row, top to bottom; an empty path when there is none.
    QPair<QString, quint32> firstListedFeature() const;

  signals:
    void featureHighlightRequested( QString encFilePath, quint32 featureId );

  protected:
    void changeEvent( QEvent *event ) override;

  private slots:
    void onItemClicked( QTreeWidgetItem *item, int column );
    void onItemCollapsed( QTreeWidgetItem *item );

  private:
    //! Widens the name column to its texts, within two thirds of the view.
    void fitFirstColumn();
    QTreeWidgetItem *buildFeatureItem( const S101Feature &feature, QTreeWidgetItem *parent, const QString &encFilePath );
    void addAttributeItems( const QList<FeatureAttribute> &attributes, QTreeWidgetItem *parent );
    QString attributeDisplayName( const FeatureAttribute &attribute ) const;
    QString attributeDisplayValue( const FeatureAttribute &attribute ) const;
    void loadIcons();
    QTreeWidgetItem *addDatasetRow( const QString &encFilePath, bool bold );
    QIcon iconForFeature( const S101Feature &feature ) const;

    //! False: one feature is shown; true: query results.
    bool queryMode = false;
    QIcon pointIcon;
    QIcon curveIcon;
    QIcon surfaceIcon;
};
