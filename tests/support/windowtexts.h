#pragma once

// The window's own texts in this edition, as the user reads them. Typed out here, never taken
// from app/: a wrong text in the window must not also be the expected one.

#include <QString>

namespace texts {

inline const QString title = QStringLiteral("Termiva v 3.7");

// Status line.
inline const QString wait = QStringLiteral("Espere a operação");
inline const QString busy = QStringLiteral("System busy..."); // English in this edition too
inline const QString monitoring = QStringLiteral("Monitoramento de dados em andamento");

// Boxes.
inline const QString readingError = QStringLiteral("Erro de leitura.         ");
inline const QString monitoringTimeout = QStringLiteral("Monitoramento de tempo limite.");
// The second line of a give-up when answers came but were not taken.
inline const QString answersUnfitting = QStringLiteral(
    "Chegaram respostas, mas não como este transmissor responde: é outro tipo de dispositivo?");
inline const QString answersOtherMaster = QStringLiteral(
    "As respostas vieram endereçadas ao mestre primário, não a esta ferramenta: há outro mestre no "
    "loop?");
// The second line of a give-up on a COM port when only spoilt frames came back.
inline const QString lineSettingMaybeWrong = QStringLiteral(
    "Chegaram bytes que não formaram resposta: a configuração da linha pode estar errada. "
    "Altere-a no menu de contexto da lista de portas (botão direito).");
inline const QString portNotOpen = QStringLiteral("A porta serial não está aberta.");
// The warning when nothing is behind the port's name any more: why, on a second line.
inline const QString portNotOpenAbsent =
    portNotOpen + QStringLiteral(
        "\nAusente: verifique se o modem está ligado e que nome COM tem o seu dispositivo.");
inline const QString configWritten = QStringLiteral("1Modify completa.              ");
inline const QString offsetWritten = QStringLiteral("1Modify completa.        ");
inline const QString sensorTypeError = QStringLiteral("Erro de tipo de sensor. ");
inline const QString unitError = QStringLiteral("Erro de unidade de temperatura.");
inline const QString zeroEmpty = QStringLiteral("Zero não pode ser vazio.");
inline const QString gainEmpty = QStringLiteral("Gaim não pode ser vazio.");
inline const QString lowerEmpty = QStringLiteral("O limite inferior do intervalo não pode ser vazio.");
inline const QString upperEmpty = QStringLiteral("O limite superior do intervalo não pode ser vazio.");
inline const QString writeRefused = QStringLiteral("O transmissor não aceitou a escrita.");
inline QString writeRefusedCode(int code)
{
    return QStringLiteral("O transmissor não aceitou a escrita (código de resposta %1).").arg(code);
}
inline const QString stepUnanswered = QStringLiteral(
    "O passo não foi respondido: a saída pode ter mudado. Verifique-a no medidor.");
inline const QString readBackLost = QStringLiteral(
    "O transmissor confirmou a escrita, mas não foi possível lê-la de volta. Leia a configuração "
    "novamente.");
inline const QString lowerNotNumber = QStringLiteral(
    "O limite inferior do intervalo não é um número: escreva-o com ponto, por exemplo 12.5");
inline const QString upperNotNumber = QStringLiteral(
    "O limite superior do intervalo não é um número: escreva-o com ponto, por exemplo 12.5");
inline const QString zeroNotNumber =
    QStringLiteral("Zero não é um número: escreva-o com ponto, por exemplo 12.5");
inline const QString zeroSpan = QStringLiteral(
    "Os limites inferior e superior do intervalo são iguais: o intervalo não tem amplitude");
inline const QString queueDropped = QStringLiteral(
    "Modo de calibração inalterado; os pedidos clicados depois não foram enviados.");
inline const QString stepsDropped =
    QStringLiteral("Os passos clicados depois não foram enviados.");
inline const QString writeUnanswered = QStringLiteral(
    "A escrita foi enviada mas não respondida: pode ou não ter sido guardada. Leia para ver.");
inline QString readRefusedCode(const QString &words, int code)
{
    return QStringLiteral("O transmissor respondeu sem dados: %1 (código de resposta %2).")
        .arg(words)
        .arg(code);
}
inline const QString gainNotNumber =
    QStringLiteral("Ganho não é um número: escreva-o com ponto, por exemplo 1.5");

// pushButton_Current_In: the form's caption, then what its next click does.
inline const QString calibrationStart = QStringLiteral("Confirmar");
inline const QString calibrationOn = QStringLiteral("Seleção de saída");
inline const QString calibrationOff = QStringLiteral("Em xeque");

} // namespace texts
