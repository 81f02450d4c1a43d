#pragma once
// The in-memory item table loaded from a code table file (cdsMedicamento, cdsMaterial):
// six text fields with maximum lengths, kept in commercial-name order, with a current
// record that the grid and the processing run move.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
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
    // Room for a load of known size; `bytes` bounds the text it brings (0: unknown).
    void reservar(std::size_t registros, std::size_t bytes = 0);
    void novoRegistro();
    void atribuir(int coluna, std::string_view valor); // throws std::logic_error outside a record
    void gravar();
    // A whole record in one call, as novoRegistro() and atribuir() of the first
    // valores.size() columns in column order would leave it: the loader's way, without the
    // round trip through a pending record. No values adds nothing, as a record to which
    // nothing was assigned is dropped. More than six values throw std::out_of_range.
    void acrescentar(std::span<const std::string_view> valores);
    void ordenar();

    std::size_t recordCount() const { return ordem_.size(); }
    // Value of row (in commercial-name order) and column; empty text when never assigned.
    // Throws std::out_of_range for a row or column that does not exist. A copy: the values
    // live packed together, not as strings of their own.
    std::string valor(std::size_t linha, int coluna) const;

    // The walk.
    void first();
    void next();
    bool eof() const;
    std::size_t atual() const { return atual_; }
    // Field of the current record; empty text when the table is empty. An unknown name
    // throws std::out_of_range.
    std::string campo(const std::string& nome) const;

    // Told whenever the contents or the current record change, so a view can follow.
    std::function<void()> aoMudarDados;
    std::function<void(std::size_t)> aoMudarAtual;

private:
    // A record's values lie one after the other, in column order, from `inicio` in dados_;
    // no field is longer than 255 bytes.
    struct Registro {
        std::uint64_t inicio;
        std::array<std::uint8_t, 6> tamanho;
    };
    std::string_view texto(std::size_t registro, std::size_t coluna) const;
    void cresce(std::size_t bytes);  // room for that many more bytes in dados_, which may move
    char* espaco(std::size_t bytes); // takes that room at the end of dados_
    void fechaPendente();
    void guardaPendente();

    TipoArquivo tipo_;
    bool criada_ = false;
    std::vector<Registro> registros_; // file order
    std::unique_ptr<char[]> dados_;   // the values of every closed record
    std::size_t dadosUsados_ = 0;
    std::size_t dadosCapacidade_ = 0;
    std::vector<std::size_t> ordem_; // indices into registros_, sorted by ordenar()
    // The last record while it was begun and not stored yet: its values wait here, since
    // atribuir() may still come in any column order.
    std::array<std::string, 6> pendente_;
    bool pendenteAberto_ = false;
    bool pendenteAtribuido_ = false;
    std::size_t atual_ = 0;
    bool eof_ = true;
};
