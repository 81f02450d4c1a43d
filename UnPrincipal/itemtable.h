#pragma once
// The in-memory item table loaded from a code table file (cdsMedicamento, cdsMaterial):
// six text fields with maximum lengths, kept in commercial-name order, with a current
// record that the grid and the processing run move.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum class TipoArquivo { Medicamento = 0, Material = 1 };

enum class Alinhamento { Esquerda, Centro, Direita };

struct CampoItem {
    const char* nome;     // field name, also the grid column title
    std::size_t tamanho;  // maximum length in bytes
    int posicao;          // field position in a data line
    int largura;          // grid column width in pixels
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

    // Loading: begin a record, assign fields (cut to their length), store it. A record to
    // which nothing was assigned is dropped. ordenar() puts the records in order once the
    // load is over (cheaper than keeping the order on every insert).
    void novoRegistro();
    void atribuir(int coluna, const std::string& valor);
    void gravar();
    void ordenar();

    std::size_t recordCount() const { return ordem_.size(); }
    // Value of row (in commercial-name order) and column; empty text when never assigned.
    const std::string& valor(std::size_t linha, int coluna) const;

    // The walk.
    void first();
    void next();
    bool eof() const;
    std::size_t atual() const { return atual_; }
    const std::string& campo(const std::string& nome) const; // field of the current record

    // Told whenever the contents or the current record change, so a view can follow.
    std::function<void()> aoMudarDados;
    std::function<void(std::size_t)> aoMudarAtual;

private:
    TipoArquivo tipo_;
    bool criada_ = false;
    std::vector<std::vector<std::string>> registros_; // file order
    std::vector<std::size_t> ordem_;                  // indices into registros_, sorted
    std::vector<std::string> pendente_;
    bool pendenteAtribuido_ = false;
    bool pendenteAberto_ = false;
    std::size_t atual_ = 0;
    bool eof_ = true;
};
