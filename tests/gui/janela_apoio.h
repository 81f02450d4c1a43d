#pragma once
// What the main window's flow tests share: a connected window on a test database, code table
// files written on the fly and loaded through the window's own "1º Passo" handlers, a record
// of the statements the session sent, and PDF read-back.
#include "core/base/cp1252.h"
#include "UnDesfazer/TFormDesfazer.h"
#include "UnPrincipal/TFormPrincipal.h"
#include "UnPrincipal/globals.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "db/ConexaoZeos.h"
#include "tests/support/testdb.h"
#include "widgets/CaixaErro.h"
#include "widgets/DialogoArquivo.h"
#include "widgets/FlatWidgets.h"
#include "widgets/Impressao.h"
#include "widgets/Texto.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace apoio {

using Linhas = std::vector<std::string>;

class Gravador : public db::StatementObserver {
public:
    void statementSent(const std::string& sql, bool ok, const std::string&) override {
        enviados.push_back(sql);
        if (ok && aoEnviar)
            aoEnviar(sql);
    }
    Linhas enviados;
    std::function<void(const std::string&)> aoEnviar;
};

// The headers of the demo files: recognised as "Med" and "Mat".
inline const std::string kCabecalhoMed =
    "TABELA UNIMED - MEDICAMENTOS MAR/2024 Med;TNUMM;VERSAO 2024.03;";
inline const std::string kCabecalhoMat =
    "TABELA UNIMED - MATERIAIS    MAR/2024 Mat;TNUMM;VERSAO 2024.03;";

// A medicine data line with the fields the program reads in their places (19 fields).
inline std::string linhaMed(const std::string& atual, const std::string& anterior,
                            const std::string& nome, const std::string& preco,
                            const std::string& registro) {
    return atual + ";" + anterior + ";7890000000000;" + nome +
           ";PRINCIPIO;LAB;CX 1;ORAL;CX;1;GENERICO;" + registro +
           ";00.000.000/0001-00;ATIVO;1,00;1,00;01/03/2024;17%;" + preco;
}

// A material data line (13 fields).
inline std::string linhaMat(const std::string& atual, const std::string& anterior,
                            const std::string& nome, const std::string& registro) {
    return atual + ";" + anterior + ";" + nome +
           ";FABRICANTE;ENFERMAGEM;DESCARTAVEL;ESTERIL;UN;1;1,00;01/03/2024;ATIVO;" + registro;
}

inline QString escreveArquivo(const QString& caminho, const std::string& cabecalho,
                              const Linhas& linhas) {
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    std::string bytes = cabecalho + "\r\n";
    for (const std::string& l : linhas)
        bytes += l + "\r\n";
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return caminho;
}

// The window as step 1 leaves it: shown, the work area laid out, the session connected
// straight to the test database instead of through the login window.
inline std::unique_ptr<TFormPrincipal> janelaConectada(const db::ConnectionSettings& banco) {
    auto w = std::make_unique<TFormPrincipal>(banco);
    FormPrincipal = w.get();
    w->show();
    w->ConexaoZeos.connect();
    w->btMedicamentosClick();
    return w;
}

// Every seam a window test can leave something in, emptied: errors are captured, not shown,
// and no message answer, chosen file or print answer is left queued from a test before.
inline void limpaCapturas() {
    CaixaErro::capturar(true);
    CaixaErro::limpar();
    TFormDesfazer::limparEscolha();
    TFormShowMessage::limparMensagens();
    DialogoArquivo::limparProgramados();
    DialogoImpressao::descartarResposta();
}

// For the tests that run the window's steps against rows of their own: each test gets a
// fresh database, the window connected to it, and seams with nothing queued.
class JanelaNoBanco {
protected:
    void abreJanela(const char* nomeBanco, const char* dados) {
        ResultadoLogin = 0;
        limpaCapturas();
        banco_ = testdb::criarBanco(nomeBanco);
        testdb::executar(banco_, dados);
        w_ = janelaConectada(banco_);
    }

    // Nothing the test did not expect may stay queued for the next one.
    void fechaJanela() {
        QCOMPARE(CaixaErro::capturados(), Linhas{});
        TFormShowMessage::limparMensagens();
        DialogoImpressao::descartarResposta();
        w_.reset();
        FormPrincipal = nullptr;
    }

    // Loads a medicine file of these lines and presses "Processar Arquivo " with the answers
    // queued; the messages shown, in order (none when the file was not accepted).
    std::vector<TFormShowMessage::MensagemExibida>
    processaMed(const std::vector<std::string>& linhas, const std::vector<bool>& respostas);

    QTemporaryDir pasta_;
    db::ConnectionSettings banco_;
    std::unique_ptr<TFormPrincipal> w_;
};

// The folder button and "Validar Arquivo", answered through their seams; true when the file
// was accepted as valid.
inline bool carregaArquivo(TFormPrincipal& w, const QString& caminho) {
    DialogoArquivo::programarProximo(caminho);
    w.FlatSpeedButton1->click();
    if (!w.btValidar->isEnabled())
        return false;
    const std::size_t antes = TFormShowMessage::mensagensExibidas().size();
    TFormShowMessage::programarRespostas({true});
    w.btValidar->click();
    const auto& exibidas = TFormShowMessage::mensagensExibidas();
    return exibidas.size() == antes + 1 &&
           exibidas.back().texto == utf8ParaCp1252("Arquivo válido, vá para o 2º Passo!");
}

inline std::vector<TFormShowMessage::MensagemExibida>
JanelaNoBanco::processaMed(const std::vector<std::string>& linhas,
                           const std::vector<bool>& respostas) {
    const QString arquivo = escreveArquivo(pasta_.filePath("med.csv"), kCabecalhoMed, linhas);
    if (!carregaArquivo(*w_, arquivo))
        return {};
    TFormShowMessage::limparMensagens();
    TFormShowMessage::programarRespostas(respostas);
    w_->btProcessaMed->click();
    return TFormShowMessage::mensagensExibidas();
}

inline QString executa(const QString& programa, const QStringList& argumentos) {
    QProcess processo;
    processo.start(programa, argumentos);
    if (!processo.waitForFinished(60000) || processo.exitCode() != 0)
        return QStringLiteral("<falhou: %1 %2>").arg(programa, argumentos.join(' '));
    return QString::fromUtf8(processo.readAllStandardOutput());
}

// Every non-empty printed line of a PDF, in order over all pages. pdftotext only guesses the
// room between words, so every run of blanks reads as one; where columns stand on paper is
// the line device's own test.
inline QStringList linhasDoPdf(const QString& arquivo) {
    QStringList linhas;
    const QString texto = executa("pdftotext", {"-layout", arquivo, "-"});
    for (const QString& linha : texto.split(QRegularExpression("[\n\f]"))) {
        const QString t = linha.simplified();
        if (!t.isEmpty())
            linhas << t;
    }
    return linhas;
}

// What a listing must look like on paper when at most `largura` characters fit on a printed
// line: each line broken at a character into pieces of that width, blank pieces unseen.
inline QStringList comoImpresso(const Linhas& listagem, int largura) {
    QStringList linhas;
    for (const std::string& l : listagem) {
        const QString texto = paraQString(l);
        for (int i = 0; i < texto.size(); i += largura) {
            const QString pedaco = texto.mid(i, largura).simplified();
            if (!pedaco.isEmpty())
                linhas << pedaco;
        }
    }
    return linhas;
}

// The printed width in characters, read from the rule of dashes at the listing's second line:
// its first printed piece is as long as a printed line can be, or the whole rule where the
// page is wider. Either way no line of our listings is longer than the rule itself.
inline int larguraImpressa(const QStringList& impressas) {
    return impressas.size() > 1 ? static_cast<int>(impressas[1].size()) : 0;
}

} // namespace apoio
