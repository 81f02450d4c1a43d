/*
 * Builds in-memory item tables for tests: tabela creates the table, adds one record per Item by
 * assigning each named field and saving it, then sorts, while medicamento and material make such
 * rows with a fixed unit.
 */
#include "tests/support/itens.h"

namespace testitens {

std::unique_ptr<ItemTable> tabela(TipoArquivo tipo, const std::vector<Item>& itens) {
    auto t = std::make_unique<ItemTable>(tipo);
    t->criar();
    for (const Item& item : itens) {
        t->novoRegistro();
        // Each field is looked up by name, so an Item only needs the fields a test cares about.
        for (auto& [campo, valor] : item)
            t->atribuir(t->indiceCampo(campo), valor);
        t->gravar();
    }
    // Sorting comes after every record is saved, so the order of the given Items does not decide
    // the table's order.
    t->ordenar();
    return t;
}

Item medicamento(std::string atual, std::string anterior, std::string nome, std::string preco,
                 std::string registro) {
    return {{"CodAtual", atual}, {"CodAnterior", anterior},  {"NomeComercial", nome},
            {"Unidade", "CX"},   {"PF17+TaxaCustos", preco}, {"RegistroANVISA", registro}};
}

Item material(std::string atual, std::string anterior, std::string nome, std::string registro) {
    return {{"CodAtual", atual},        {"CodAnterior", anterior}, {"NomeComercial", nome},
            {"Especialidade", "GERAL"}, {"Unidade", "UN"},         {"RegistroANVISA", registro}};
}

} // namespace testitens
