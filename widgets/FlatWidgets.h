#pragma once
// The flat-styled controls the windows are built from. Each is a thin Qt widget with the
// few properties the windows set (colour, caption, hint); the look is kept plain on purpose.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>

// Panel with an optional caption; emits clicked() so a panel can act as a button (the close
// mark of the title bar).
class TFlatPanel : public QFrame {
    Q_OBJECT
public:
    explicit TFlatPanel(QWidget* parent = nullptr);
    void setCor(const QColor& cor);
    QColor cor() const { return cor_; }
    void setCaption(const QString& texto, Qt::Alignment alinhamento = Qt::AlignCenter);
    QString caption() const;
    void setCorTexto(const QColor& cor);
    void setFonteCaption(const QFont& fonte);
    QLabel* rotulo() const { return rotulo_; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QColor cor_;
    QLabel* rotulo_;
    bool pressionado_ = false;
};

// Bordered panel, flat colour or a vertical gradient towards a second colour.
class TEvPanel : public QFrame {
    Q_OBJECT
public:
    explicit TEvPanel(QWidget* parent = nullptr);
    void setCor(const QColor& cor);
    QColor cor() const { return cor_; }
    void setGradiente(const QColor& ate) {
        gradiente_ = ate;
        update();
    }
    void setBorda(const QColor& cor, int largura);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor cor_;
    QColor gradiente_;
    QColor corBorda_;
    int larguraBorda_ = 0;
};

class TFlatEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TFlatEdit(QWidget* parent = nullptr);
};

// Flat button; the colour is a property of its own because step 1 greys its tile.
class TFlatSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TFlatSpeedButton(QWidget* parent = nullptr);
    void setCor(const QColor& cor);
    QColor cor() const { return cor_; }
    void setCorTexto(const QColor& cor);

private:
    void aplicaEstilo();
    QColor cor_;
    QColor corTexto_;
};

// Push button of the dialogs, where Enter presses whichever button has the focus: the
// focused one carries a mark that cannot be missed (the style's own is a faint tint).
class TFlatButton : public QPushButton {
    Q_OBJECT
public:
    explicit TFlatButton(const QString& caption, QWidget* parent = nullptr);
    static QColor corFoco() { return QColor(0x10, 0x10, 0x10); }

protected:
    void paintEvent(QPaintEvent* e) override;
};

// Read-only multi-line text whose alignment applies to every line, like the old memo.
class TFlatMemo : public QTextEdit {
    Q_OBJECT
public:
    explicit TFlatMemo(QWidget* parent = nullptr);
    void setAlinhamento(Qt::Alignment a);
    // Alignment actually applied to the text, read back from the document.
    Qt::Alignment alinhamento() const;
    void adicionaLinha(const QString& linha);
    void setCores(const QColor& fundo, const QColor& texto);

private:
    Qt::Alignment alinhamento_ = Qt::AlignLeft;
    bool vazio_ = true;
};

// Label with a raised look: the text drawn over a shifted copy in a shadow colour, or flat.
class TEvLabel3D : public QLabel {
    Q_OBJECT
public:
    explicit TEvLabel3D(QWidget* parent = nullptr);
    void setCores(const QColor& fundo, const QColor& texto);
    void setPlano(bool plano) {
        plano_ = plano;
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool plano_ = false;
};

class TEvFrameLabel : public QLabel {
    Q_OBJECT
public:
    explicit TEvFrameLabel(QWidget* parent = nullptr);
};

class TEvCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TEvCheckBox(QWidget* parent = nullptr);
};

// The data grid: alternately coloured rows, fixed row height (cheap with 100,000 rows).
class TEvDBGrid3D : public QTableView {
    Q_OBJECT
public:
    explicit TEvDBGrid3D(QWidget* parent = nullptr);
    void setCor(const QColor& cor);
    QColor cor() const { return cor_; }
    // Follows the model's current row without stealing the keyboard focus.
    void mostraLinha(int linha);
    // A column's width, widened where its title would not fit: the design widths were made
    // for a narrower font than the one that may stand in for it here.
    void setLarguraColuna(int coluna, int largura);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    void alinhaTopo();
    QColor cor_;
};

// Hints are Qt tool tips; this gives them the flat look once for the whole application.
class TFlatHint {
public:
    static void instala();
};
