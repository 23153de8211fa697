#pragma once

#include <QDialog>

class QComboBox;

/**
 * Edits the process-wide display preferences: the symbol size multiplier of
 * the chart and the symbol type. A changed value is written to
 * VeskDisplayPreferences on OK, with its signals.
 */
class VeskPreferencesDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit VeskPreferencesDialog( QWidget *parent );
    ~VeskPreferencesDialog() override;

  private slots:
    void onAccepted();

  private:
    void buildUi();

    QComboBox *sizeCombo = nullptr;
    QComboBox *typeCombo = nullptr;
};
