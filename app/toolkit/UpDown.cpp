// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolkit/UpDown.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QToolButton>
#include <algorithm>

namespace qm37
{

namespace
{

// The spinner as a screen reader sees it. Its name comes of the label whose
// buddy it is; a value a screen reader sets is reached in steps, each as a
// click on an arrow, so the handler sees every one.
class AccessibleUpDown : public QAccessibleWidget, public QAccessibleValueInterface
{
  public:
    explicit AccessibleUpDown(UpDown* upDown) : QAccessibleWidget(upDown, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt asks here for the value interface; without this branch the base class would not offer
        // the one this object implements.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return QString::number(upDown()->position());
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return upDown()->position(); }
    QVariant minimumValue() const override { return upDown()->minimum(); }
    QVariant maximumValue() const override { return upDown()->maximum(); }
    QVariant minimumStepSize() const override { return 1; }
    void setCurrentValue(const QVariant& value) override
    {
        UpDown* spinner = upDown();
        // The clamp is what lets the loops end: stepUp() cannot pass the maximum, so an unclamped
        // target of 150 in a range of 0 to 100 would never be reached.
        const int target = std::clamp(value.toInt(), spinner->minimum(), spinner->maximum());
        // The position is read afresh each time, because changing() runs its handlers between
        // steps. Going from 10 to 13 raises it three times.
        while (spinner->position() < target)
            spinner->stepUp();
        while (spinner->position() > target)
            spinner->stepDown();
    }

    QStringList actionNames() const override
    {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == increaseAction())
            upDown()->stepUp();
        else if (action == decreaseAction())
            upDown()->stepDown();
        else
            QAccessibleWidget::doAction(action);
    }

  private:
    UpDown* upDown() const { return static_cast<UpDown*>(widget()); }
};

// Qt offers each installed factory the object's class name. Null means the class is not ours and
// leaves it to other factories, so the casts to UpDown here and in upDown() hold.
QAccessibleInterface* accessibleUpDown(const QString& className, QObject* object)
{
    // The name comes from the meta-object because it includes the namespace.
    if (className == QLatin1String(UpDown::staticMetaObject.className()))
        return new AccessibleUpDown(static_cast<UpDown*>(object));
    return nullptr;
}

} // namespace

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first spinner and not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleUpDown);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setAccessibleName(QStringLiteral("Up"));
    m_down->setAccessibleName(QStringLiteral("Down"));
    for (QToolButton* button : {m_up, m_down}) {
        button->setAutoRepeat(true);
        // The arrows take no focus, so the spinner is a single Tab stop and keys reach
        // keyPressEvent() rather than a button.
        button->setFocusPolicy(Qt::NoFocus);
    }
    setFocusPolicy(Qt::TabFocus);
    connect(m_up, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(m_down, &QToolButton::clicked, this, &UpDown::stepDown);
}

void UpDown::setPosition(int position)
{
    const int before = m_position;
    m_position = std::clamp(position, m_minimum, m_maximum);
    // Compared after clamping, so a step against an end of the range announces nothing: at 100 of
    // 100, a request for 101 leaves 100.
    if (m_position != before) {
        // A screen reader speaks the new value.
        QAccessibleValueChangeEvent event(this, m_position);
        QAccessible::updateAccessibility(&event);
    }
}

void UpDown::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // std::clamp needs a minimum no greater than the maximum. A reversed range collapses to its
    // minimum: setRange(5, 3) gives 5 to 5.
    m_maximum = std::max(minimum, maximum);
    // Pulls the current position into the new range; it may change the value, but does not raise
    // changing().
    setPosition(m_position);
}

void UpDown::stepUp()
{
    setPosition(m_position + 1);
    // Emitted here and not in setPosition(), so that a handler may set the position without
    // calling itself again.
    emit changing();
}

void UpDown::stepDown()
{
    setPosition(m_position - 1);
    emit changing();
}

void UpDown::resizeEvent(QResizeEvent*)
{
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: a height of 21 gives 10 above and 11 below.
    m_down->setGeometry(0, half, width(), height() - half);
}

void UpDown::keyPressEvent(QKeyEvent* event)
{
    // A key held down repeats, as an arrow held down does.
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_PageUp:
            stepUp();
            return;
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            stepDown();
            return;
        default:
            break;
        }
    }
    // Other keys, and arrows held with Ctrl, Alt or Meta, go to the base class, which leaves them
    // for the parent widget.
    QWidget::keyPressEvent(event);
}

} // namespace qm37
