// The footer's text during a run: counts, time left from the pace so far, and no more than
// a few new texts a second however fast the items go.
#include "core/base/andamento.h"

#include <gtest/gtest.h>

namespace {

using Relogio = std::chrono::steady_clock;

TEST(Andamento, Texts) {
    EXPECT_EQ(AndamentoExecucao::Texto(0, 20000, std::nullopt), "0 de 20.000 itens");
    EXPECT_EQ(AndamentoExecucao::Texto(1234, 20000, 130.4), "1.234 de 20.000 itens - restam 2:10");
    EXPECT_EQ(AndamentoExecucao::Texto(999, 1000000, 3725),
              "999 de 1.000.000 itens - restam 1:02:05");
    EXPECT_EQ(AndamentoExecucao::Texto(7, 7, 65, true), "7 de 7 itens - conclu\xED"
                                                        "do em 1:05");
}

TEST(Andamento, PaceAndRate) {
    Relogio::time_point agora{};
    std::vector<std::string> mostrados;
    AndamentoExecucao a([&](const std::string& t) { mostrados.push_back(t); },
                        [&] { return agora; });
    a.inicio(TipoArquivo::Medicamento, true, true, 100);
    ItemExecucao item;
    // 100 items at 10 ms each: 1 s in all, a text every 250 ms at most, and the last one.
    for (std::size_t i = 0; i < 100; ++i) {
        agora += std::chrono::milliseconds(10);
        item.indice = i;
        a.itemConcluido(item);
    }
    EXPECT_EQ(mostrados, (std::vector<std::string>{
                             "0 de 100 itens", "25 de 100 itens - restam 0:01",
                             "50 de 100 itens - restam 0:01", "75 de 100 itens - restam 0:00",
                             "100 de 100 itens - conclu\xED"
                             "do em 0:01"}));
}

} // namespace
