#pragma once

#include <QDialog>
#include <QString>

class QLabel;

/**
 * The about box: logo, title and version, a short description, the catalogue
 * editions in use and the versions of the operating system and of the
 * libraries the program runs on.
 */
class VeskS101About : public QDialog
{
    Q_OBJECT

  public:
    explicit VeskS101About( QWidget *parent );
    ~VeskS101About() override;

    //! An empty name shows "S-101", an empty version "2.0.0".
    void setPortrayalCatalogueInfo( const QString &name, const QString &version );
    //! An empty name shows "S-101", an empty version "2.0.0".
    void setFeatureCatalogueInfo( const QString &name, const QString &version );

    //! The rich text of the details block.
    QString detailsHtml() const;

  private:
    void buildUi();

    QString portrayalCatalogueName;
    QString portrayalCatalogueVersion;
    QString featureCatalogueName;
    QString featureCatalogueVersion;
    QLabel *detailsLabel = nullptr;
};
