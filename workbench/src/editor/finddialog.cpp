/*
 * Builds the editor's find dialog as a grid of a text field, two option boxes and two buttons. The
 * owner sets OnFind and reads the text and options through the accessors when it runs; Cancel only
 * hides the dialog, so its text and ticks stay for the next search.
 */
#include "finddialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "errorguard.h"

TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FindDialog1"));
    setWindowTitle(QStringLiteral("Keresés"));
    setModal(false);

    text_ = new QLineEdit(this);
    matchCase_ = new QCheckBox(QStringLiteral("Kis- és nagybetűk megkülönböztetése"), this);
    wholeWord_ = new QCheckBox(QStringLiteral("Csak teljes szavak"), this);
    matchCase_->setChecked(true);
    wholeWord_->setChecked(true);
    findNext_ = new QPushButton(QStringLiteral("Következő"), this);
    // As the default button, Következő is also pressed by Enter in the text field.
    findNext_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Mégse"), this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Keresett szöveg:"), this), 0, 0);
    grid->addWidget(text_, 0, 1);
    grid->addWidget(findNext_, 0, 2);
    grid->addWidget(wholeWord_, 1, 0, 1, 2);
    grid->addWidget(cancel, 1, 2);
    grid->addWidget(matchCase_, 2, 0, 1, 2);

    // OnFind may be unset; calling an empty std::function would throw bad_function_call.
    connect(findNext_, &QPushButton::clicked, this, [this] {
        if (OnFind) Guard(this, OnFind);
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

QString TFindDialog::FindText() const { return text_->text(); }
void TFindDialog::SetFindText(const QString& text) { text_->setText(text); }
bool TFindDialog::MatchCase() const { return matchCase_->isChecked(); }
bool TFindDialog::WholeWord() const { return wholeWord_->isChecked(); }
void TFindDialog::SetMatchCase(bool on) { matchCase_->setChecked(on); }
void TFindDialog::SetWholeWord(bool on) { wholeWord_->setChecked(on); }
