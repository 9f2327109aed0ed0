#pragma once
// Where the start-up check gets the machine's short date format from, so tests can give
// any locale's format.

#include <QLocale>
#include <QString>

class ShortDateFormat {
  public:
    virtual ~ShortDateFormat() = default;
    virtual QString pattern() const = 0;  // in QLocale's pattern letters
};

// The desktop's regional settings.
class SystemShortDateFormat final : public ShortDateFormat {
  public:
    QString pattern() const override { return QLocale::system().dateFormat(QLocale::ShortFormat); }
};

class FixedShortDateFormat final : public ShortDateFormat {
  public:
    explicit FixedShortDateFormat(QString pattern) : pattern_(std::move(pattern)) {}
    QString pattern() const override { return pattern_; }

  private:
    QString pattern_;
};
