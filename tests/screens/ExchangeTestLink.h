#pragma once
// The chat session as the exchange screen sees it, scripted: offers and the
// party held here, acceptances recorded as the chat client records them.
#include "net/Party.h"
#include "screens/ExchangeScreen.h"

class CScriptedLink : public IExchangeLink {
 public:
  CParty* GetOwnOffer() override { return &own; }
  CParty* GetPartnerOffer() override { return &partner; }
  CParty* GetParty() override { return &party; }
  bool IsExchangeLive() override { return live; }
  bool HasOwnProposal() override { return live; }
  bool IsOwnAccepted() override { return accepted; }
  bool IsPartnerValid() override { return true; }
  bool IsPartnerAccepted() override { return partnerAccepted; }
  void Publish() override {
    ++publishes;
    accepted = false;  // publishing withdraws the acceptance
  }
  bool Accept(const CParty& p) override {
    accepted = true;
    recordedParty.CopyFrom(p);
    recordedOwn.CopyFrom(own);
    recordedPartner.CopyFrom(partner);
    return true;
  }
  void Withdraw() override { accepted = false; }
  void Cancel() override { ++cancels; }
  void LeaveZone() override { ++leaves; }

  CParty party, own, partner, recordedParty, recordedOwn, recordedPartner;
  bool live = true, accepted = false, partnerAccepted = false;
  int publishes = 0, cancels = 0, leaves = 0;
};
