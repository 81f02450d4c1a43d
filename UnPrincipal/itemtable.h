#pragma once
// The in-memory item table loaded from a code table file (cdsMedicamento, cdsMaterial):
// six text fields with maximum lengths, kept in commercial-name order, with a current
// record that the grid and the processing run move.
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class TipoArquivo { Medicamento = 0, Material = 1 };

enum class Alinhamento { Esquerda, Centro, Direita };

struct CampoItem {
    const char* nome;    // field name, also the grid column title
    std::size_t tamanho; // maximum length in bytes
    int posicao;         // field position in a data line
    int largura;         // grid column width in pixels
    Alinhamento alinhamento;
};

class ItemTable {
public:
    explicit ItemTable(TipoArquivo tipo);

    TipoArquivo tipo() const { return tipo_; }
    // The six fields in column order (and, for loading, in assignment order via posicao).
    static const std::vector<CampoItem>& campos(TipoArquivo tipo);
    const std::vector<CampoItem>& campos() const { return campos(tipo_); }
    int indiceCampo(const std::string& nome) const; // -1 when unknown

    bool criada() const { return criada_; }
    void criar();  // first validation of this kind
    void limpar(); // delete every record

    // Loading: begin a record, assign fields (cut to their length), store it. A record that
    // was begun and never stored keeps whatever was assigned to it; one to which nothing was
    // assigned is dropped when the next is begun or at ordenar(). ordenar() puts the records
    // in commercial-name order once the load is over (cheaper than keeping the order on every
    // insert); records added after it stay in file order at the end until it runs again.
    // The order folds case and accents ("Ácido" next to "acido"), then falls back to the
    // bytes, then to file order.
    void reservar(std::size_t registros); // room for a load of known size
    void novoRegistro();
    void atribuir(int coluna, std::string_view valor); // throws std::logic_error outside a record
    void gravar();
    void ordenar();

    std::size_t recordCount() const { return ordem_.size(); }
    // Value of row (in commercial-name order) and column; empty text when never assigned.
    // Throws std::out_of_range for a row or column that does not exist.
    const std::string& valor(std::size_t linha, int coluna) const;

    // The walk.
    void first();
    void next();
    bool eof() const;
    std::size_t atual() const { return atual_; }
    // Field of the current record; empty text when the table is empty. An unknown name
    // throws std::out_of_range.
    const std::string& campo(const std::string& nome) const;

    // Told whenever the contents or the current record change, so a view can follow.
    std::function<void()> aoMudarDados;
    std::function<void(std::size_t)> aoMudarAtual;

private:
    using Registro = std::array<std::string, 6>;
    void fechaPendente();

    TipoArquivo tipo_;
    bool criada_ = false;
    std::vector<Registro> registros_; // file order
    std::vector<std::size_t> ordem_;  // indices into registros_, sorted by ordenar()
    bool pendenteAberto_ = false;     // the last record was begun and not stored yet
    bool pendenteAtribuido_ = false;
    std::size_t atual_ = 0;
    bool eof_ = true;
};
