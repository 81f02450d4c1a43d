#pragma once
// A list box of listing lines (the altered and not-altered listings). They can run to tens of
// thousands of lines, so it is a list view over a plain string model with uniform item sizes,
// and the lines go in and out as Windows-1252 bytes.
#include <QListView>
#include <QStringListModel>
#include <string>
#include <vector>

class TListaLinhas : public QListView {
    Q_OBJECT
public:
    explicit TListaLinhas(QWidget* parent = nullptr);

    void setLinhas(const std::vector<std::string>& linhas);
    std::vector<std::string> linhas() const;
    void adicionaLinha(const std::string& linha);
    void limpa();
    int count() const;
    std::string linha(int i) const;

    // Item height in pixels; the listings use 11.
    void setAlturaItem(int altura);
    int alturaItem() const { return altura_; }

private:
    QStringListModel* modelo_;
    int altura_ = 11;
};
