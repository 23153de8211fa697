#pragma once

#include "portrayal/catalogue/ContextParameter.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

/**
 * Edits the live values of the portrayal context parameters (safety depth and
 * contour, four shades, plain boundaries, ...), one table row per parameter
 * with an editor by its type. The live values are written only when every
 * editor holds a valid value; the rules see them on their next run.
 */
class VeskContextParametersDialog : public QDialog
{
    Q_OBJECT

  public:
    /**
     * Lists \a parameters in their order, showing the live value from
     * \a liveValues where one is set, else the parameter's default. The hash
     * is not owned and must outlive the dialog.
     */
    VeskContextParametersDialog( const QList<ContextParameter> &parameters, QHash<QString, QVariant> *liveValues, QWidget *parent );
    ~VeskContextParametersDialog() override;

    /**
     * The value of \a text for a parameter of \a type (a ContextParameterType):
     * bool, int or double for the first three, the text itself for the others.
     * \a ok is false for a text the type cannot take (the empty one included).
     */
    static QVariant parseValue( const QString &text, int type, bool *ok );

    //! "SafetyDepth" -> "Safety Depth": a blank before every capital but the first character.
    static QString splitCamelCase( const QString &text );

    //! The editor of a parameter, or null.
    QWidget *editor( const QString &id ) const { return editors.value( id ); }

  private slots:
    void onAccepted();

  private:
    void buildUi( const QList<ContextParameter> &parameters );
    //! The text an editor holds, as the parser reads it.
    QString editorText( const QString &id ) const;

    QHash<QString, QVariant> *liveValues = nullptr;
    QHash<QString, QWidget *> editors;
    QHash<QString, int> types;
    //! Parameter ids in row order: the first invalid row is the one reported.
    QStringList order;
};
