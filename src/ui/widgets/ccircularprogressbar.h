#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QString>

// The 24 x 24 progress ring of a row's busy button and of a message's countdown: a
// ring in the background colour, an arc in the foreground colour growing clockwise
// from 12 o'clock with the progress, and an optional 12 x 12 task pictogram.
//
// The ring has no timer of its own: it changes only when its owner sets a value, and
// it draws in paintEvent alone (it never sets a pixmap, which would ask for another
// paint from inside the paint).
class CCircularProgressBar : public QLabel {
    Q_OBJECT
    Q_PROPERTY(double innerRadius READ innerRadius WRITE setInnerRadius NOTIFY innerRadiusChanged)
    Q_PROPERTY(double outerRadius READ outerRadius WRITE setOuterRadius NOTIFY outerRadiusChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(QColor foregroundColor READ foregroundColor WRITE setForegroundColor NOTIFY foregroundColorChanged)
    Q_PROPERTY(double actualInnerRadius READ actualInnerRadius NOTIFY actualInnerRadiusChanged)
    Q_PROPERTY(double actualOuterRadius READ actualOuterRadius NOTIFY actualOuterRadiusChanged)
public:
    explicit CCircularProgressBar(QWidget* parent = nullptr);
    ~CCircularProgressBar() override;

    double innerRadius() const;
    double outerRadius() const;
    QColor backgroundColor() const;
    QColor foregroundColor() const;
    double actualInnerRadius() const;
    double actualOuterRadius() const;

    void setInnerRadius(const double& radius);
    void setOuterRadius(const double& radius);
    void setBackgroundColor(const QColor& color);
    void setForegroundColor(const QColor& color);

    void setIsInfinite(bool infinite);
    bool isInfinite() const;

    // The resource path of the pictogram of an ETaskType (plus 1024 while waiting), or
    // the empty text.
    QString getIconResource(const int& type);

signals:
    void innerRadiusChanged();
    void outerRadiusChanged();
    void backgroundColorChanged();
    void foregroundColorChanged();
    void actualInnerRadiusChanged();
    void actualOuterRadiusChanged();

public slots:
    void setValue(const int& percentage);
    int value();
    void setIconType(const int& type);

protected slots:
    virtual void updateSpinner();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The ring as a paint draws it: 2R x 2R pixels (R the actual outer radius).
    QImage ringImage();

    double m_innerRadius = 0.8;
    double m_outerRadius = 1.0;
    QColor m_backgroundColor = QColor(240, 240, 240, 221);
    QColor m_foregroundColor = QColor(91, 192, 222, 221);
    double m_actualInnerRadius = 0;
    double m_actualOuterRadius = 0;
    double m_progress = 0;
    int m_iconType = -1;
    bool m_infinite = false;
};
