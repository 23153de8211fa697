#pragma once

#include <QObject>

/**
 * The process-wide display preferences: the factor for every symbol size of
 * the chart and the symbol style choice. They live in memory only, so every
 * start begins with the defaults; the preferences dialog is the one place
 * that changes them.
 */
class VeskDisplayPreferences : public QObject
{
    Q_OBJECT

  public:
    enum SymbolSizeMultiplier
    {
      Small = 1,
      Medium = 2,
      Large = 4,
    };
    Q_ENUM( SymbolSizeMultiplier )

    enum SymbolType
    {
      PaperChart = 0,
      TraditionalEcdis = 1,
    };
    Q_ENUM( SymbolType )

    //! The single instance, created with the defaults on first use.
    static VeskDisplayPreferences *instance();

    ~VeskDisplayPreferences() override;

    //! Handed to the chart-layer builders before every full layer build.
    SymbolSizeMultiplier symbolSize = Small;
    //! Read by the preferences dialog only: the chart does not change with it.
    SymbolType symbolType = PaperChart;

  signals:
    void preferencesChanged();
    void symbolSizeChanged( VeskDisplayPreferences::SymbolSizeMultiplier newSize );
    void symbolTypeChanged( VeskDisplayPreferences::SymbolType newType );

  private:
    VeskDisplayPreferences() = default;
};
