#include "ui/ccircularprogressbar.h"

// Placeholder: holds the ring's values and draws nothing. The progress-ring work
// builds the value rules, the radii and the drawing here.

CCircularProgressBar::CCircularProgressBar(QWidget* parent) : QLabel(parent) {
    setFixedSize(24, 24);
}

CCircularProgressBar::~CCircularProgressBar() = default;

double CCircularProgressBar::innerRadius() const {
    return m_innerRadius;
}

double CCircularProgressBar::outerRadius() const {
    return m_outerRadius;
}

QColor CCircularProgressBar::backgroundColor() const {
    return m_backgroundColor;
}

QColor CCircularProgressBar::foregroundColor() const {
    return m_foregroundColor;
}

double CCircularProgressBar::actualInnerRadius() const {
    return m_actualInnerRadius;
}

double CCircularProgressBar::actualOuterRadius() const {
    return m_actualOuterRadius;
}

void CCircularProgressBar::setInnerRadius(const double& radius) {
    // Stores the radius unless it equals the stored one (fuzzy), recomputes the
    // actual radii and signals the change.
    m_innerRadius = radius;
}

void CCircularProgressBar::setOuterRadius(const double& radius) {
    // As setInnerRadius.
    m_outerRadius = radius;
}

void CCircularProgressBar::setBackgroundColor(const QColor& color) {
    // Stores the colour unless equal, then signals the change.
    m_backgroundColor = color;
}

void CCircularProgressBar::setForegroundColor(const QColor& color) {
    // As setBackgroundColor.
    m_foregroundColor = color;
}

void CCircularProgressBar::setIsInfinite(bool infinite) {
    m_infinite = infinite;
}

bool CCircularProgressBar::isInfinite() const {
    return m_infinite;
}

QString CCircularProgressBar::getIconResource(const int& type) {
    // The pictogram path of the type (":/circularprogressbar/images/circularprogressbar/...").
    Q_UNUSED(type);
    return QString();
}

void CCircularProgressBar::setValue(const int& percentage) {
    // Progress = percentage / 100 held to 0..1, then the radii and a repaint.
    m_progress = qBound(0.0, percentage / 100.0, 1.0);
}

int CCircularProgressBar::value() {
    return qRound(m_progress * 100);
}

void CCircularProgressBar::setIconType(const int& type) {
    m_iconType = type;
}

void CCircularProgressBar::updateSpinner() {
    // Actual radii from the widget's smaller side; both actual-radius signals.
}

void CCircularProgressBar::paintEvent(QPaintEvent* event) {
    // The ring, the arc and the pictogram.
    QLabel::paintEvent(event);
}
