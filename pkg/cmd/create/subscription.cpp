/*
 * Creates a subscription intent for an offer and follows it until it is activated or cancelled.
 * Validate turns the offer flags into offerRef, and Build copies that into the object Run sends,
 * so validation has to come first. Run then watches the namespace through an informer whose
 * handlers share the UID or name to match, a once flag for the payment step and the cancel
 * function that ends the watch.
 */
#include "pkg/cmd/create/subscription.h"

#include <fmt/format.h>

#include <mutex>

#include "pkg/apis/billing/v1alpha1/tables/form.h"
#include "pkg/apis/common/condition.h"
#include "pkg/client/informers_generated/externalversions/billing/v1alpha1/subscriptionintent.h"
#include "platform/base/text.h"
#include "platform/meta/status.h"

namespace cv::cmd::create {

const char* const kConsoleURL = CV_CONSOLE_URL;

Result<void> CreateSubscriptionOptions::Validate() {
  if (OfferType != "public" && OfferType != "private") return Fail("offer type must be public or private");
  if (OfferName.empty()) return Fail("offer name must be specified");
  if (Name.empty()) return Fail("must specify the subscription intent NAME");
  auto [ns, name] = splitNamespacedName(OfferName);
  billingv1::OfferReference ref;
  // A private offer given as acme/gold yields Namespace acme and Name gold, while plain gold takes
  // the command's namespace. A public reference carries no namespace, so a prefix typed there is
  // dropped.
  ref.Name = name;
  if (OfferType == "public") {
    ref.Kind = "PublicOffer";
  } else {
    ref.Kind = "PrivateOffer";
    ref.Namespace = ns.empty() ? Namespace : ns;
  }
  offerRef = ref;
  return {};
}

// Until Validate has run, offerRef is unset and the spec would name no offer.
billingv1::SubscriptionIntent CreateSubscriptionOptions::Build() const {
  billingv1::SubscriptionIntent intent;
  intent.TypeMeta.APIVersion = std::string(billingv1::kAPIVersion);
  intent.TypeMeta.Kind = "SubscriptionIntent";
  intent.ObjectMeta.Name = Name;
  intent.ObjectMeta.Namespace = Namespace;
  intent.Spec.OfferRef = offerRef;
  return intent;
}

Result<void> CreateSubscriptionOptions::Run() {
  auto [ctx, cancel] = http::Context::Background().WithCancel();
  // Cancels the context on each way out of Run, early error returns included. After a normal end
  // handle has already called cancel, so it must tolerate a second call.
  struct Cancel {
    std::function<void()> f;
    ~Cancel() { f(); }
  } cancel_at_end{cancel};
  std::ostream& out = Streams.Out();
  auto billing = Clientset->BillingV1alpha1();

  // Identifies the intent to follow: the UID of the one just created, or the name when --continue
  // picks up an existing intent whose UID is not known here.
  std::string uid;
  bool by_name = false;
  if (!DryRun) {
    meta::CreateOptions opts;
    opts.FieldManager = FieldManager;
    auto created = billing->SubscriptionIntents(Namespace)->Create(ctx, Build(), opts);
    if (created) {
      uid = created->ObjectMeta.UID;
    } else if (meta::IsAlreadyExists(created.error()) && Continue) {
      out << "(continuing with subscription setup)\n";
      by_name = true;
    } else {
      return Fail("failed to create subscription intent: " + StripControl(created.error().message()));
    }
  }
  out << "Preparing the subscription, please wait...\n";
  out.flush();
  // Nothing was sent, so no event could ever end the wait.
  if (DryRun) return {};

  // Several updates may show the payment intent, and the flag keeps them to one portal request.
  // portalStep returns normally even when its request fails, so a failure is reported once and not
  // retried.
  std::once_flag portal;
  auto portalStep = [&] {
    out << "To activate your subscription, please pay the initial invoice.\n";
    out.flush();
    billingv1::CustomerPortalRequest req;
    req.TypeMeta.APIVersion = std::string(billingv1::kAPIVersion);
    req.TypeMeta.Kind = "CustomerPortalRequest";
    req.ObjectMeta.GenerateName = "subscribe-";
    req.ObjectMeta.Namespace = Namespace;
    req.Spec.ReturnURL = kConsoleURL;
    meta::CreateOptions opts;
    opts.FieldManager = FieldManager;
    auto created = billing->CustomerPortalRequests(Namespace)->Create(ctx, req, opts);
    if (!created) {
      Streams.Err() << fmt::format("Unable to open the customer portal, please visit the CV Cloud console.\nError: {}",
                                   StripControl(created.error().message()));
      Streams.Err().flush();
      return;
    }
    out << fmt::format("Open the following URL:\n\n{}\n\n", StripControl(created->Status.URL));
    out.flush();
  };
  auto handle = [&](const rest::cache::ObjectPtr& obj, bool removed) {
    const auto* intent = dynamic_cast<const billingv1::SubscriptionIntent*>(obj.get());
    if (intent == nullptr) return;
    // The informer covers the whole namespace, so other intents arrive here too. Matching on UID
    // also keeps out a different intent that bears the same name.
    if (by_name ? intent->ObjectMeta.Name != Name : intent->ObjectMeta.UID != uid) return;
    bool deleting = intent->ObjectMeta.DeletionTimestamp.has_value() && !intent->ObjectMeta.DeletionTimestamp->IsZero();
    bool succeeded = apis::common::IsTrueFor(intent->Status.Conditions, "Succeeded");
    // Cancellation is tested before success, so an intent marked for deletion counts as cancelled
    // even with Succeeded true. A removed intent with Succeeded true and no deletion timestamp
    // falls through to the activation message.
    if (deleting || apis::common::IsTrueFor(intent->Status.Conditions, "Cancelled") || (removed && !succeeded)) {
      out << "Subscription intent has been cancelled.\n";
      out.flush();
      cancel();
      return;
    }
    if (succeeded) {
      out << "Subscription has been activated.\n";
      if (!intent->Status.SetupIntentName.empty()) {
        out << fmt::format("Please visit the customer portal to setup a payment method ({}).\n",
                           StripControl(intent->Status.SetupIntentName));
      }
      out.flush();
      cancel();
      return;
    }
    if (!intent->Status.PaymentIntentName.empty()) std::call_once(portal, portalStep);
  };

  auto informer = client::informers::billing::v1alpha1::NewFilteredSubscriptionIntentInformer(
      Clientset, Namespace, std::chrono::milliseconds(0), {}, nullptr);
  // WorkFunc drops updates that compare equal, so handle is not run again for an unchanged object.
  // Both lambdas refer to locals of Run, which must outlive the informer's use of them.
  informer->AddEventHandler(std::make_shared<WorkFunc<billingv1::SubscriptionIntent>>(
      [&](const rest::cache::ObjectPtr& o) { handle(o, false); },
      // A followed intent removed without a deciding state ends the wait too.
      [&](const rest::cache::ObjectPtr& o) { handle(o, true); }));
  informer->Run(ctx);
  return {};
}

std::unique_ptr<cli::Command> NewCmdCreateSubscription(std::shared_ptr<cmdutil::Factory> factory,
                                                       RunFunc<CreateSubscriptionOptions> runF) {
  auto o = std::make_shared<CreateSubscriptionOptions>();
  static_cast<ResourceOptions&>(*o) = NewCreateResourceOptions(*factory);
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "subscription [OFFER]";
  cmd->Short = "Setup a subscription to Corvane Cloud.";
  cmd->Long = "Setup a subscription to Corvane Cloud.";
  cmd->Example = CreateExamples(
      {"# Setup a subscription to Corvane Cloud.", "cvctl create subscription [OFFER] -n [ORG-NAME]"});
  cli::FlagSet& f = cmd->Flags();
  f.StringVar(&o->OfferName, "offer", "", "The offer name.");
  f.StringVar(&o->OfferType, "offer-type", "public", "The offer type (public or private).");
  f.BoolVar(&o->Continue, "continue", false, "Continue from a previous attempt.");
  (void)f.MarkHidden("continue");
  o->AddFlags(*cmd);
  // The flags above hold raw pointers into o, so it has to live as long as the command.
  cmd->Retain(o);
  // The default offer is filled in ahead of Validate, which refuses an empty one. It applies to
  // public offers only, so a private type without --offer fails there. A given runF takes the
  // place of Run.
  SetRunHook(
      *cmd,
      [factory, o](cli::Command& c, const cli::ArgList& a) {
        if (o->OfferType == "public" && o->OfferName.empty()) o->OfferName = kDefaultPublicOffer;
        return o->Complete(*factory, c, a);
      },
      [o] { return o->Validate(); }, [o, runF] { return runF ? runF(*o) : o->Run(); });
  return cmd;
}

}  // namespace cv::cmd::create
